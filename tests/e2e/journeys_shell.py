"""The shell by keyboard only: the command palette holds the keys, and the window closes without a mouse.
And the window on small and scaled screens: it and its composer are on the screen."""
import base64
import os
import re
import struct
import subprocess
import time

import pyatspi

from driver import children, text_of
from journeys import (BUTTON, get_past_onboarding, journey, open_pane, page_title, read_settings, settings_file,
                      start_chat)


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


# -- under a window manager that draws frames -----------------------------------


def _x(j, *argv):
    result = subprocess.run(list(argv), env=j.session.base_env(), capture_output=True, text=True, timeout=20)
    return result.stdout if result.returncode == 0 else ""


def _frame_of(j, d, title):
    """The frame openbox drew around the app's window named `title`, in screen pixels, once it has drawn one."""
    frame = None

    def drawn():
        nonlocal frame
        for word in _x(j, "xdotool", "search", "--onlyvisible", "--pid", str(j.app.pid), "--name", f"^{title}$").split():
            extents = re.search(r"=\s*(\d+), (\d+), (\d+), (\d+)", _x(j, "xprop", "-id", word, "_NET_FRAME_EXTENTS"))
            info = _x(j, "xwininfo", "-id", word)
            place = [re.search(rf"{key}:\s+(-?\d+)", info) for key in
                     ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
            if extents and all(place):
                left, right, top, bottom = (int(v) for v in extents.groups())
                x, y, width, height = (int(m.group(1)) for m in place)
                frame = (x - left, y - top, width + left + right, height + top + bottom, word)
                return True
        return False

    d.wait_until(f"a frame around the window {title}", drawn)
    return frame


def _inside(frame, screen):
    x, y, width, height, _ = frame
    left, top, right, bottom = screen
    return left <= x and top <= y and x + width <= right and y + height <= bottom


def _fitted_frame(j, d, what, title, screen):
    """The window's frame once it lies on the screen: the app fits it again when the window manager has drawn it."""
    frame = _frame_of(j, d, title)
    deadline = time.monotonic() + 20
    while not _inside(frame, screen):
        if time.monotonic() > deadline:
            x, y, width, height, _ = frame
            j.fail(f"the frame of {what} is at {x},{y} {width}x{height}, not inside the screen {screen}",
                   d.application())
        time.sleep(0.1)
        frame = _frame_of(j, d, title)
    return frame


def _framed_window_comes_back(j, scale):
    if scale != 1:
        j.fixture.extra_env["QT_SCALE_FACTOR"] = str(scale)
    width, height = j.session.screen
    whole = (0, 0, width, height)
    d = j.start_app()
    j.step("the Welcome sheet's frame lies on the screen")
    _fitted_frame(j, d, "the Welcome sheet", "Welcome to Vantrel", whole)
    get_past_onboarding(j, d)
    j.step("the dashboard's frame lies on the screen, its bottom edge included")
    first = _fitted_frame(j, d, "the dashboard", "Vantrel", whole)
    j.screenshot("framed")
    for start in (2, 3):
        j.step(f"start {start}: the frame comes back where it was, without creeping")
        j.quit_app()
        d = j.start_app()
        again = _fitted_frame(j, d, "the dashboard", "Vantrel", whole)
        if again[:4] != first[:4]:
            j.fail(f"the frame came back at {again[:4]}, not at {first[:4]}", d.application())


@journey
def framed_window_on_a_laptop(j):
    _framed_window_comes_back(j, 1)


framed_window_on_a_laptop.screen = (1280, 800)
framed_window_on_a_laptop.window_manager = True


@journey
def framed_window_at_twice_the_scale(j):
    _framed_window_comes_back(j, 2)


framed_window_at_twice_the_scale.screen = (1920, 1080)
framed_window_at_twice_the_scale.window_manager = True


# -- on the second of two screens ---------------------------------------------------

LAPTOP = ("laptop", 0, 0, 1280, 800)
MONITOR = ("monitor", 1280, 0, 1920, 1080)


def _area(monitor):
    _, x, y, width, height = monitor
    return (x, y, x + width, y + height)


def _saved_frame(j):
    """The dashboard's frame as the settings file holds it, or None: saveGeometry's
    magic number and version, then the frame's left, top, right and bottom."""
    match = re.search(r"^NSWindow%20Frame%20VantrelDashboard=(\S+)$", read_settings(j), re.M)
    if not match:
        return None
    try:
        data = base64.b64decode(match.group(1))
        magic, _, _, left, top, right, bottom = struct.unpack(">IHHiiii", data[:24])
    except (ValueError, struct.error):
        return None
    return (left, top, right - left + 1, bottom - top + 1) if magic == 0x1D9D0CB else None


def _settled_frame(j, d, what, title, screen):
    """The frame once it lies on the screen and has stopped changing: the app fits a window
    again when it comes to rest on another screen."""
    frame = _fitted_frame(j, d, what, title, screen)
    deadline = time.monotonic() + 20
    while True:
        again = _fitted_frame(j, d, what, title, screen)
        if again[:4] == frame[:4]:
            time.sleep(0.5)  # and it stays so for a while
            latest = _fitted_frame(j, d, what, title, screen)
            if latest[:4] == frame[:4]:
                return latest
            again = latest
        if time.monotonic() > deadline:
            j.fail(f"the frame of {what} did not come to rest: {frame[:4]}, then {again[:4]}", d.application())
        frame = again


def _second_screen(j, scale):
    """The dashboard moved onto the second monitor comes back there, frame and all, start after start;
    Settings opens on the screen of the window that asked for it."""
    if scale != 1:
        j.fixture.extra_env["QT_SCALE_FACTOR"] = str(scale)
    d = j.start_app()
    get_past_onboarding(j, d)
    j.step("the dashboard opens on the first screen")
    frame = _fitted_frame(j, d, "the dashboard", "Vantrel", _area(LAPTOP))

    j.step("the dashboard is moved onto the second screen")
    _, left, top, _, _ = MONITOR
    _x(j, "xdotool", "windowmove", frame[4], str(left + 240), str(top + 120))
    moved = _settled_frame(j, d, "the moved dashboard", "Vantrel", _area(MONITOR))

    def saved_as_shown():
        # The app counts in its own pixels: a screen's origin stays, its size is divided by the scale.
        saved = _saved_frame(j)
        return saved and saved[0] >= left and abs(saved[2] * scale - moved[2]) <= 2 \
            and abs(saved[3] * scale - moved[3]) <= 2
    d.wait_until("the settings to hold the frame on the second screen", saved_as_shown)

    for start in (2, 3):
        j.step(f"start {start}: the frame comes back on the second screen, where it was, and fits there")
        j.quit_app()
        d = j.start_app()
        again = _settled_frame(j, d, "the dashboard", "Vantrel", _area(MONITOR))
        if again[:4] != moved[:4]:
            j.fail(f"the frame came back at {again[:4]}, not at {moved[:4]}", d.application())
    j.screenshot("second-screen")

    j.step("Settings, asked for from the dashboard, opens on the second screen with it")
    d.press(d.find(BUTTON, "Settings"))
    _fitted_frame(j, d, "the Settings window", "Vantrel Settings", _area(MONITOR))
    j.screenshot("settings-on-the-second-screen")


@journey
def window_on_the_second_screen(j):
    _second_screen(j, 1)


window_on_the_second_screen.monitors = (LAPTOP, MONITOR)
window_on_the_second_screen.window_manager = True


@journey
def window_on_the_second_screen_at_twice_the_scale(j):
    _second_screen(j, 2)


window_on_the_second_screen_at_twice_the_scale.monitors = (LAPTOP, MONITOR)
window_on_the_second_screen_at_twice_the_scale.window_manager = True


@journey
def window_on_the_second_screen_at_one_and_a_half(j):
    _second_screen(j, 1.5)


window_on_the_second_screen_at_one_and_a_half.monitors = (LAPTOP, MONITOR)
window_on_the_second_screen_at_one_and_a_half.window_manager = True


# -- the whole window stays drawn ------------------------------------------------


def _window_box(j, d):
    """The dashboard window's rectangle on the screen."""
    for frame in children(d.application()):
        if frame.getState().contains(pyatspi.STATE_SHOWING):
            box = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if box.width > 0 and box.height > 0:
                return box.x, box.y, box.width, box.height
    j.fail("no dashboard window is showing", d.application())


def _black_rows(j, box):
    """How many rows of the window are pure black over at least a fifth of its width: the app's dark
    look has no such black, so these are parts of the window that never reached the screen."""
    x, y, width, height = box
    black = b"\x00\x00\x00"
    wide = width // 5
    rows = 0
    for row in j.screen().area(x, y, width, height):
        run = longest = 0
        for offset in range(0, len(row), 3):
            run = run + 1 if row[offset:offset + 3] == black else 0
            longest = max(longest, run)
        rows += longest >= wide
    return rows


def _whole_window_drawn(j, d, what):
    d.wait_until(f"the whole window drawn with {what} shown", lambda: _black_rows(j, _window_box(j, d)) == 0)


@journey
def the_window_stays_drawn_beside_the_browser_pane(j):
    """Every page, then every pane of a chat's workspace: the Browser pane after the Terminal, Git and Files
    panes, and those again after it. After each, the whole window is on the screen, none of it left black."""
    # A first start (the Welcome sheet) with the project already offered by the chat page.
    settings = settings_file(j)
    os.makedirs(os.path.dirname(settings), exist_ok=True)
    with open(settings, "w", encoding="utf-8") as f:
        f.write(f'[General]\nchatRecentProjects="file://{j.fixture.project}"\n')
    d = j.start_app()
    get_past_onboarding(j, d)
    _whole_window_drawn(j, d, "the Overview")
    for page in ("Agents", "Ports", "Usage", "Models", "Cloud Sync", "Overview"):
        j.step(f'the page "{page}"')
        d.choose_in_menu(page, lambda: d.press(d.find(BUTTON, "Vantrel")))
        page_title(d, page)
        _whole_window_drawn(j, d, f'the page "{page}"')

    j.step("a chat in the fixture project")
    d.click(page_title(d, "Overview"))  # the keyboard back in the window after the menus, as after a user's click
    start_chat(j, d, "Look around")
    _whole_window_drawn(j, d, "the chat")
    port = j.fixture.servers[j.fixture.project][1]
    page_shown = False
    for pane in ("Terminal", "Git", "Files", "Browser", "Terminal", "Activity", "Browser", "Git", "Run", "Computer",
                 "Browser", "Files"):
        j.step(f"the {pane} pane")
        shown = open_pane(d, pane)
        if pane == "Browser" and not page_shown:
            j.step("the Browser pane shows the project's own server")
            d.press(d.find(BUTTON, re.compile(r"^journey-app\s+:%d$" % port), within=shown))
            address = d.find("text", "Address", within=shown)
            d.wait_until("the page in the Browser pane", lambda: f":{port}" in text_of(address), within=shown)
            page_shown = True
        _whole_window_drawn(j, d, f"the {pane} pane")
    j.step("the chat's field takes text, and the window stays drawn")
    d.type_text(d.find("text", "Message"), "Still here")
    _whole_window_drawn(j, d, "text typed into the chat's field")
the_window_stays_drawn_beside_the_browser_pane.window_manager = True
