"""The shell by keyboard only: the command palette holds the keys, and the window closes without a mouse.
And the window on small and scaled screens: it and its composer are on the screen."""
import re
import time

import pyatspi

from driver import children, text_of
from journeys import BUTTON, get_past_onboarding, journey, open_pane, page_title, start_chat


@journey
def palette_keyboard(j):
    d = j.start_app()
    get_past_onboarding(j, d)
    # A click into the window gives it the keyboard, as for a user.
    d.click(page_title(d, "Overview"))
    refresh = d.find(BUTTON, "Refresh")
    d.focus(refresh)

    j.step("Ctrl+K opens the palette with the keyboard in its search field")
    d.key("k", "ctrl")
    palette = d.find("filler", "Command palette")
    search = d.find("text", "Search commands", within=palette)
    d.wait_until("focus in the palette's search field", lambda: d.has_focus(search), within=palette)

    j.step("Tab and Shift+Tab stay inside the palette")
    for keys in (("Tab",), ("Tab", "shift"), ("Tab",)):
        d.key(*keys)
        time.sleep(0.4)  # a key that moved the focus has had its time
        if not d.has_focus(search):
            j.fail(f"{'+'.join(reversed(keys))} took the keyboard out of the palette", d.application())
    d.type_text(search, "go")
    clear = d.find(BUTTON, "Clear search", within=palette)
    d.key("Tab")
    d.wait_until("focus on the clear button", lambda: d.has_focus(clear), within=palette)
    d.key("Tab")
    d.wait_until("focus back in the search field", lambda: d.has_focus(search), within=palette)
    if d.has_focus(refresh):
        j.fail('"Refresh" behind the palette took the keyboard', d.application())

    j.step("Escape closes it and the keyboard is back where it was")
    d.key("Escape")
    d.gone("filler", "Command palette")
    d.wait_until('focus back on "Refresh"', lambda: d.has_focus(refresh))


@journey
def close_by_keyboard(j):
    d = j.start_app()
    get_past_onboarding(j, d)
    j.step("Ctrl+W closes the dashboard; without a tray that ends the app, cleanly")
    d.click(page_title(d, "Overview"))
    d.key("w", "ctrl")
    d.wait_until("the app to exit", lambda: j.app.poll() is not None, timeout=20)
    j.quit_app()


@journey
def keyboard_after_browser(j):
    """A web view appearing leaves the window, and with it the keyboard, as they were."""
    project = j.fixture.project
    port = j.fixture.servers[project][1]
    j.fixture.remember_project(project)
    # More servers than the pane has links for, all on lower ports, as on a shared machine.
    j.fixture.other_listeners(j.session, 7, below=port)
    d = j.start_app()

    j.step("a chat's Browser pane opens the project's own server, listed among many others")
    start_chat(j, d, "Look around")
    # A click into the window gives it the keyboard, as for a user; nothing after it is a click.
    d.click(d.find("text", "Message"))
    pane = open_pane(d, "Browser")
    d.press(d.find(BUTTON, re.compile(r"^journey-app\s+:%d$" % port), within=pane))
    address = d.find("text", "Address", within=pane)
    d.wait_until("the Browser pane to show the server", lambda: f":{port}" in text_of(address), within=pane)

    j.step("Ctrl+K opens the palette, with no click first")
    d.key("k", "ctrl")
    d.find("filler", "Command palette")
    d.key("Escape")
    d.gone("filler", "Command palette")

    j.step("Ctrl+3 goes to Ports")
    d.key("3", "ctrl")
    page_title(d, "Ports")


def _on_screen(j, d, what, acc, screen):
    box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    width, height = screen
    if box.width <= 0 or box.height <= 0 or box.x < 0 or box.y < 0 \
            or box.x + box.width > width or box.y + box.height > height:
        j.fail(f"{what} is at {box.x},{box.y} {box.width}x{box.height}, not inside the {width}x{height} screen",
               d.application())


def _window_and_composer_fit(j, scale):
    if scale != 1:
        j.fixture.extra_env["QT_SCALE_FACTOR"] = str(scale)
    d = j.start_app()
    get_past_onboarding(j, d)
    # The app reports its own pixels: the screen divided by the scale.
    screen = (j.session.screen[0] // scale, j.session.screen[1] // scale)

    j.step("the dashboard window lies on the screen")
    window = None
    for frame in children(d.application()):
        if frame.getState().contains(pyatspi.STATE_SHOWING):
            window = frame
    if window is None:
        j.fail("no dashboard window is showing", d.application())
    _on_screen(j, d, "the window", window, screen)

    j.step("a new chat's composer lies on the screen")
    d.press(d.find(BUTTON, "New chat"))
    _on_screen(j, d, "the composer", d.find("text", "Message"), screen)
    _on_screen(j, d, '"New chat"', d.find(BUTTON, "New chat"), screen)
    j.screenshot("fits")


@journey
def window_on_a_laptop(j):
    _window_and_composer_fit(j, 1)


window_on_a_laptop.screen = (1280, 800)


@journey
def window_at_twice_the_scale(j):
    _window_and_composer_fit(j, 2)


window_at_twice_the_scale.screen = (1920, 1080)
