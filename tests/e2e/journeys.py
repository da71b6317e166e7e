"""The journeys: what a user does, and what they must see and find on disk."""
import json
import os
import re

from fixture import CLAUDE_SESSION_NAME, ZEVEV_THREAD_TITLE, saved_chats

BUTTON = "push button"
LABEL = "label"
ALL = {}
# A build with the sanitizers runs several times slower throughout; its run
# (scripts/sanitize.sh) says by how much, and the journeys' time limits follow.
SLOWDOWN = float(os.environ.get("VANTREL_E2E_SLOWDOWN", "1"))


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
        j.fail("the welcome sheet came back on the second start", d.application())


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
        open_page(d, page)
        shows_page(d, page)


def agent_answers(j):
    """The behaviours the app answered the fake agent's permission requests with."""
    answers = []
    if not os.path.exists(j.fixture.fake_log):
        return answers
    with open(j.fixture.fake_log, encoding="utf-8") as f:
        for line in f:
            record = json.loads(line)
            if "stdin" not in record:
                continue
            try:
                message = json.loads(record["stdin"])
            except ValueError:
                continue
            if message.get("type") == "control_response":
                answers.append(message.get("response", {}).get("response", {}).get("behavior"))
    return answers


FINAL_REPLY = re.compile(r"(?m)^\s*allowed$")


@journey
def chat(j):
    prompt = "List the parser files"
    j.fixture.remember_project(j.fixture.project)
    j.fixture.extra_env["VANTREL_FAKE_MODE"] = "permission"
    d = j.start_app()

    j.step("a new chat in the fixture project")
    d.press(d.find(BUTTON, "New chat"))
    # The button names the folder once one is chosen (the newest recent one is, to begin with).
    d.choose_in_menu("journey-app", lambda: d.press(d.find(BUTTON, re.compile("^Project folder"))))
    d.find(BUTTON, "Project folder: journey-app")

    j.step("type a prompt and send it with Return")
    message = d.find("text", "Message")
    d.type_text(message, prompt)
    d.key("Return")
    d.wait_for_text(f"You said: {prompt}")

    j.step("the agent asks before running a command; Approve lets the turn finish")
    approval = d.find("filler", "Approval required for Bash")
    d.find(LABEL, "Claude wants to use Bash. Review the exact action before continuing.", within=approval)
    d.press(d.find(BUTTON, "Approve", within=approval))
    d.find("filler", "Action approved")
    # The agent's closing words after the command ran.
    d.wait_for_text(FINAL_REPLY)
    d.find(BUTTON, "Send message")
    d.wait_until("the agent to receive the approval", lambda: "allow" in agent_answers(j))

    j.step("quitting saves the conversation, readable by the user alone")
    j.quit_app()
    history = os.path.join(j.fixture.data, "Vantrel", "chats")
    if not os.path.isdir(history):
        j.fail(f"no conversation history at {history}", None)
    for name in [history] + [os.path.join(history, entry) for entry in os.listdir(history)]:
        if os.stat(name).st_mode & 0o077:
            j.fail(f"the conversation history is readable by others: {name} {oct(os.stat(name).st_mode)}", None)
    sessions = saved_chats(j.fixture.data)
    texts = [block["text"]["_0"] for session in sessions for message in session["messages"]
             for block in message["blocks"] if "text" in block]
    if len(sessions) != 1 or prompt not in texts or f"You said: {prompt}" not in texts:
        j.fail(f"the saved conversation is not the one held: {len(sessions)} sessions, texts {texts}", None)

    j.step("after a restart the conversation is in the sidebar with its title and messages")
    d = j.start_app()
    item = d.find("list item", prompt, within=d.find("list", "Chats"))
    d.press(item)
    d.wait_for_text(f"You said: {prompt}")
    d.wait_for_text(FINAL_REPLY)
    d.find(BUTTON, "Claude session")



def open_page(d, page):
    d.press(d.find(BUTTON, "Search and commands"))
    palette = d.find("filler", "Command palette")
    d.set_text(d.find("text", "Search commands", within=palette), f"Go to {page}")
    d.find("list item", f"Go to {page}", within=palette)
    d.key("Return")
    d.gone("filler", "Command palette")


def project_card(d, project, label):
    """The Ports page's card of `project` that shows `label`: on a shared machine other people's
    projects of the same name have cards too."""
    def card():
        return next((c for c in d.find_all("filler", project) if d.find_all(LABEL, label, within=c)), None)
    return d.wait_until(f'a "{project}" card showing "{label}"', card)


@journey
def ports(j):
    j.fixture.remember_project(j.fixture.project)
    server, port = j.fixture.servers[j.fixture.project]
    other, other_port = j.fixture.servers[j.fixture.side_project]
    # Someone else's project of the same name, with servers on lower ports.
    j.fixture.other_listeners(j.session, 2, below=port)
    d = j.start_app()

    j.step("the dev server is listed under its project, beside another project of the same name")
    open_page(d, "Ports")
    shows_page(d, "Ports")
    card = project_card(d, "journey-app", f":{port}")
    d.find(LABEL, f"PID {server.pid}", within=card)
    project_card(d, "side-service", f":{other_port}")

    j.step("other projects' servers start and stop beside it; the card keeps the keyboard")
    actions = d.find(BUTTON, "Port actions", within=card)
    d.focus(actions)
    foreign_folder = os.path.join(j.fixture.root, "work", "foreign-site")
    os.makedirs(foreign_folder, exist_ok=True)
    j.fixture._dev_server(j.session, foreign_folder)
    foreign, foreign_port = j.fixture.servers[foreign_folder]
    d.press(d.find(BUTTON, "Scan now"))
    project_card(d, "foreign-site", f":{foreign_port}")
    foreign.terminate()
    foreign.wait(10)
    d.press(d.find(BUTTON, "Scan now"))
    d.gone(LABEL, f":{foreign_port}")
    if not d.has_focus(actions):
        j.fail('the "Port actions" button of journey-app lost the keyboard while other servers came and went', card)

    j.step("Stop asks first; confirming ends that process")
    d.choose_in_menu("Stop process\u2026", lambda: d.press(d.find(BUTTON, "Port actions", within=card)))
    dialog = d.find("dialog", "Stop journey-app?")
    d.press(d.find(BUTTON, f"Stop process {server.pid}", within=dialog))
    d.wait_until(f"the dev server (pid {server.pid}) to end", lambda: server.poll() is not None)
    d.gone(LABEL, f":{port}")
    d.gone(LABEL, f"PID {server.pid}")

    j.step("and only that one")
    if other.poll() is not None:
        j.fail(f"the other project's server (pid {other.pid}) was ended too", None)
    project_card(d, "side-service", f":{other_port}")


def open_settings(d, section):
    d.press(d.find(BUTTON, "Settings"))
    window = d.find("filler", "Settings", depth_one=True)
    if section != "General":
        d.press(d.find("radio button", section, within=window))
    d.find(LABEL, section, within=window)
    return window


@journey
def settings(j):
    autostart = os.path.join(j.fixture.config, "autostart", "vantrel.desktop")
    j.fixture.remember_project(j.fixture.project)
    d = j.start_app()

    j.step('"Launch at login" writes the autostart entry')
    window = open_settings(d, "General")
    launch = d.find("check box", "Launch at login", within=window)
    d.press(launch)
    d.wait_until(f"{autostart} to be written", lambda: os.path.isfile(autostart))
    with open(autostart, encoding="utf-8") as f:
        entry = f.read()
    if f"Exec={j.binary}" not in entry and f'Exec="{j.binary}"' not in entry:
        j.fail(f"the autostart entry does not start this binary ({j.binary}):\n{entry}", None)
    d.wait_until("the switch to show it is on", lambda: d.is_checked(launch), within=window)

    j.step("and switching it off removes it again")
    d.press(launch)
    d.wait_until(f"{autostart} to be removed", lambda: not os.path.exists(autostart))
    d.wait_until("the switch to show it is off", lambda: not d.is_checked(launch), within=window)

    j.step("a longer usage refresh interval is stored")
    window = open_settings(d, "Data & refresh")
    d.find(LABEL, "Refresh intervals", within=window)
    d.find(LABEL, "20s", within=window)
    d.press(d.find(BUTTON, "Increase Usage data", within=window))
    d.find(LABEL, "25s", within=window)
    d.wait_until("the settings file to hold the new interval",
                 lambda: re.search(r"^usagePollInterval=25$", read_settings(j), re.M))

    j.step("and survives a restart")
    j.quit_app()
    d = j.start_app()
    window = open_settings(d, "Data & refresh")
    d.find(LABEL, "25s", within=window)
    d.find(LABEL, "2s", within=window)


def start_chat(j, d, prompt):
    d.press(d.find(BUTTON, "New chat"))
    d.find(BUTTON, "Project folder: journey-app")
    d.type_text(d.find("text", "Message"), prompt)
    d.key("Return")
    d.wait_for_text(f"You said: {prompt}")


def open_pane(d, name):
    d.press(d.find(BUTTON, name))
    return d.find("filler", name, within=d.find("filler", "Task workspace"))


@journey
def workspace(j):
    j.fixture.remember_project(j.fixture.project)
    d = j.start_app()
    j.step("a chat in the fixture project")
    start_chat(j, d, "Look around")

    j.step("the terminal runs a command and shows its output")
    pane = open_pane(d, "Terminal")
    d.type_text(d.find("text", "Command", within=pane), "echo journey")
    d.key("Return")
    d.wait_for_text(re.compile(r"(?m)^journey$"), within=d.find("terminal", "Terminal output", within=pane))

    j.step("the Git pane stages the new file from the keyboard")
    pane = open_pane(d, "Git")
    changes = d.find("list", "Changes", within=pane)
    d.find("list item", "CHANGELOG.md, working tree", within=changes)
    d.focus(changes)
    d.arrow_to("list item", "CHANGELOG.md, working tree")
    d.key("space")
    d.find("list item", re.compile(r"^CHANGELOG\.md, (staged|index)"), within=changes)
    d.wait_until("git to list the file as staged",
                 lambda: j.fixture.git("diff", "--cached", "--name-only").split() == ["CHANGELOG.md"], within=pane)

    j.step("and commits it")
    d.type_text(d.find("text", "Commit message", within=pane), "Add the changelog")
    d.press(d.find(BUTTON, re.compile("^Commit"), within=pane))
    d.wait_until("git log to show the commit",
                 lambda: j.fixture.git("log", "-1", "--format=%s").strip() == "Add the changelog", within=pane)
    committed = j.fixture.git("show", "--name-only", "--format=", "HEAD").split()
    if committed != ["CHANGELOG.md"]:
        j.fail(f"the commit holds {committed}, not just CHANGELOG.md", None)

    j.step("the Files pane opens a file found by its name")
    source = os.path.join(j.fixture.project, "src", "parser.py")
    with open(source, "rb") as f:
        original = f.read()
    pane = open_pane(d, "Files")
    d.type_text(d.find("text", "Search files", within=pane), "parser")
    d.find("list item", re.compile("parser"), within=pane)
    d.key("Return")
    editor = d.find("text", "Source editor", within=pane)
    d.find(BUTTON, "parser.py", within=d.find("filler", "Open files", within=pane))

    j.step("an edit and Ctrl+S change exactly those bytes on disk")
    d.type_text(editor, "journey ")
    d.key("s", "ctrl")
    expected = b"journey " + original
    d.wait_until("the file on disk to hold the edit", lambda: open(source, "rb").read() == expected, within=pane)
    other = os.path.join(j.fixture.project, "README.md")
    with open(other, "rb") as f:
        if f.read() != b"# Journey app\n":
            j.fail("saving one file changed another", None)
