"""The journeys: what a user does, and what they must see and find on disk."""
import os
import re

from fixture import CLAUDE_SESSION_NAME, ZEVEV_THREAD_TITLE

BUTTON = "push button"
LABEL = "label"
ALL = {}


def journey(function):
    ALL[function.__name__.replace("_", "-")] = function
    return function


def settings_file(j):
    return os.path.join(j.fixture.config, "kalvor", "Vantrel.conf")


def read_settings(j):
    path = settings_file(j)
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8") as f:
        return f.read()


def get_past_onboarding(j, d):
    d.press(d.find(BUTTON, "Get started", within=d.find("dialog", "Welcome to Vantrel")))
    d.gone("dialog", "Welcome to Vantrel")


def page_title(d, title):
    """The page's own heading (the window also names its page in the sidebar and menus)."""
    return d.find(LABEL, title)


@journey
def first_run(j):
    j.step("start with an empty home: the welcome sheet shows")
    d = j.start_app()
    welcome = d.find("dialog", "Welcome to Vantrel")
    d.find(LABEL, "Local sources", within=welcome)

    j.step('"Get started" closes it and remembers that')
    d.press(d.find(BUTTON, "Get started", within=welcome))
    d.gone("dialog", "Welcome to Vantrel")
    d.wait_until("the settings file to record the finished onboarding",
                 lambda: re.search(r"^onboarded=true$", read_settings(j), re.M))

    j.step("the Overview lists the fixture's working agents by name")
    page_title(d, "Overview")
    d.find(BUTTON, f"Claude agent {CLAUDE_SESSION_NAME}, click to focus")
    d.find(BUTTON, f"Zevev agent {ZEVEV_THREAD_TITLE}, click to focus")
    d.find(BUTTON, "2 agents working")

    j.step("quit and start again: no welcome sheet this time")
    j.quit_app()
    d = j.start_app()
    page_title(d, "Overview")
    d.find(BUTTON, f"Claude agent {CLAUDE_SESSION_NAME}, click to focus")
    if d.find_all("dialog", "Welcome to Vantrel"):
        d._on_failure("the welcome sheet came back on the second start", d.application())


# Each page shows its title with this subtitle under it; the Chat page has a message box instead.
SUBTITLES = {"Overview": "Your AI workforce, at a glance", "Agents": "Live sessions across every provider",
             "Ports": "Every local project, without the port-number hunt", "Usage": "Tokens, context, and plan health",
             "Models": "Model-level usage and cost detail", "Cloud Sync": "Private multi-device history"}


def shows_page(d, page):
    if page == "Chat":
        d.find("text|paragraph", "Message")
        return
    d.find(LABEL, page)
    d.find(LABEL, SUBTITLES[page])


@journey
def pages_sidebar(j):
    d = j.start_app()
    get_past_onboarding(j, d)
    # Agents first: the app opens on the Overview.
    for page in ["Agents", "Overview", "Ports", "Usage", "Models", "Cloud Sync"]:
        j.step(f'the workspace menu in the sidebar opens "{page}"')
        d.choose_in_menu(page, lambda: d.press(d.find(BUTTON, "Vantrel")))
        shows_page(d, page)
    j.step('"New chat" opens the Chat page')
    d.press(d.find(BUTTON, "New chat"))
    shows_page(d, "Chat")


@journey
def pages_palette(j):
    d = j.start_app()
    get_past_onboarding(j, d)
    for page in ["Agents", "Overview", "Ports", "Usage", "Models", "Cloud Sync", "Chat"]:
        j.step(f'the command palette runs "Go to {page}"')
        d.press(d.find(BUTTON, "Search and commands"))
        palette = d.find("filler", "Command palette")
        d.set_text(d.find("text", "Search commands", within=palette), f"Go to {page}")
        d.find("list item", f"Go to {page}", within=palette)
        d.key("Return")
        d.gone("filler", "Command palette")
        shows_page(d, page)
