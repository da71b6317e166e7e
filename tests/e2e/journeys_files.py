"""The Files pane from the keyboard: open, edit, save, and keep your place when the file changes on disk."""
import os
import re
import subprocess

from journeys import BUTTON, LABEL, journey, open_pane, start_chat


def _lines(count, first="line"):
    return "".join(f"{first} {i}\n" for i in range(1, count + 1)).encode()


@journey
def files_keyboard(j):
    notes = os.path.join(j.fixture.project, "notes.txt")
    original = _lines(40)
    with open(notes, "wb") as f:
        f.write(original)
    j.fixture.remember_project(j.fixture.project)
    d = j.start_app()
    start_chat(j, d, "Open the notes")

    j.step("Return on the explorer row opens the file")
    pane = open_pane(d, "Files")
    rows = d.find("list", "Project files", within=pane)
    d.find("list item", "notes.txt", within=rows)
    d.focus(rows)
    d.arrow_to("list item", "notes.txt")
    d.key("Return")
    editor = d.find("text", "Source editor", within=pane)
    d.find(BUTTON, "notes.txt", within=d.find("filler", "Open files", within=pane))

    j.step("one typed character and Ctrl+S change that one byte on disk")
    d.focus(editor)
    for _ in range(2):
        d.key("Down")
    d.key("End")
    d.type_text(editor, "!")
    d.key("s", "ctrl")
    expected = original.replace(b"line 3\n", b"line 3!\n", 1)
    d.wait_until("the file on disk to hold the one new byte", lambda: open(notes, "rb").read() == expected,
                 within=pane)
    d.find(LABEL, re.compile(r"^Ln 3, Col 8"), within=pane)

    j.step("a write from outside keeps the caret on its line")
    with open(notes, "wb") as f:
        f.write(expected.replace(b"line 1\n", b"LINE ONE\n", 1) + b"line 41\n")
    d.wait_for_text(re.compile(r"LINE ONE"), within=editor)
    d.find(LABEL, re.compile(r"^Ln 3, "), within=pane)


@journey
def files_click_takes_the_keys(j):
    """A click on a file in the tree opens it with the keys in its text: what is typed next goes into the file, not
    into the chat's message box (nor is it sent to the agent), and Ctrl+S writes it."""
    notes = os.path.join(j.fixture.project, "notes.txt")
    original = _lines(5)
    with open(notes, "wb") as f:
        f.write(original)
    j.fixture.remember_project(j.fixture.project)
    d = j.start_app()
    start_chat(j, d, "Open the notes")

    j.step("with the keys in the message box, a click on the file's row opens it with the keys in its text")
    pane = open_pane(d, "Files")
    rows = d.find("list", "Project files", within=pane)
    message = d.find("text", "Message")
    d.focus(message)
    d.click(d.find("list item", "notes.txt", within=rows))
    editor = d.find("text", "Source editor", within=pane)
    d.wait_until("the keyboard to land in the opened file's text", lambda: d.has_focus(editor), within=pane)

    j.step("typing goes into the file, not the message box, and Ctrl+S writes it")
    from driver import Atspi, text_of  # needs the accessibility bindings, as the session does
    # Typed wherever the keyboard is, as a user would, not into a control picked for it.
    Atspi.generate_keyboard_event(0, "typed ", Atspi.KeySynthType.STRING)
    d.wait_for_text("typed line 1", within=editor)
    d.key("s", "ctrl")
    d.wait_until("the file on disk to hold the typed text",
                 lambda: open(notes, "rb").read() == b"typed " + original, within=pane)
    if "typed" in text_of(message):
        j.fail("the typed text went into the message box too", message)


def _full_folder(j, folder):
    """`folder` on a file system with no room left: a small tmpfs where this runner may mount one, else
    the app's writes into it fail with ENOSPC through a preloaded shim. Answers how it was made."""
    os.makedirs(folder)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", folder],
                             capture_output=True).returncode == 0
    if mounted:
        j.cleanups.append(lambda: subprocess.run(["umount", "-l", folder], capture_output=True))
        return "tmpfs"
    shim = os.environ.get("VANTREL_E2E_NOSPACE_SHIM", "")
    if not os.path.exists(shim):
        j.fail("neither a tmpfs could be mounted nor the write shim found (VANTREL_E2E_NOSPACE_SHIM)", None)
    j.fixture.extra_env.update({"LD_PRELOAD": shim, "VANTREL_E2E_FULL_FOLDER": os.path.realpath(folder)})
    return "shim"


def _fill(folder):
    fd = os.open(os.path.join(folder, ".filler"), os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
    try:
        for block in (4096, 1):
            try:
                while os.write(fd, b"f" * block) > 0:
                    pass
            except OSError:
                pass
    finally:
        os.close(fd)


@journey
def files_full_disk(j):
    folder = os.path.join(j.fixture.project, "volume")
    kind = _full_folder(j, folder)
    notes = os.path.join(folder, "notes.txt")
    original = _lines(3000)
    with open(notes, "wb") as f:
        f.write(original)
    if kind == "tmpfs":
        _fill(folder)
    j.fixture.remember_project(j.fixture.project)
    d = j.start_app()
    start_chat(j, d, "Save onto a full disk")

    j.step(f"open a file on a full file system ({kind})")
    pane = open_pane(d, "Files")
    rows = d.find("list", "Project files", within=pane)
    d.focus(rows)
    d.arrow_to("list item", "volume")
    d.key("Return")
    d.arrow_to("list item", "notes.txt")
    d.key("Return")
    editor = d.find("text", "Source editor", within=pane)

    j.step("type and Ctrl+S: the reason is shown and the file stays as it was")
    d.focus(editor)
    d.type_text(editor, "typed")
    d.key("s", "ctrl")
    d.wait_for_text("No space left on device")
    d.find(LABEL, "Unsaved", within=pane)
    if open(notes, "rb").read() != original:
        j.fail("the file on disk changed although the save failed", pane)


def _open_from_search_type_and_save(j, rest):
    """Opens target.txt from Ctrl+P with the keyboard, types into it where the keyboard landed, and saves."""
    folder = os.path.join(j.fixture.project, "src", "deep")
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, "target.txt")
    original = b"first line\n" + rest
    with open(target, "wb") as f:
        f.write(original)
    j.fixture.remember_project(j.fixture.project)
    d = j.start_app()
    start_chat(j, d, "Find a file")

    j.step("Ctrl+P, a name and Return open the best match with the keyboard in its text")
    pane = open_pane(d, "Files")
    rows = d.find("list", "Project files", within=pane)
    d.focus(rows)
    d.key("p", "ctrl")
    search = d.find("text", "Search files", within=pane)
    d.wait_until("the search field to take the keyboard", lambda: d.has_focus(search), within=pane)
    d.type_text(search, "target")
    d.find("list item", re.compile(r"^target\.txt"), within=rows)
    d.key("Return")
    editor = d.find("text", "Source editor", within=pane)
    tabs = d.find("filler", "Open files", within=pane)
    d.find(BUTTON, "target.txt", within=tabs)
    d.wait_until("the keyboard to land in the opened file's text", lambda: d.has_focus(editor), within=pane)

    j.step("typing goes into the file and Ctrl+S writes it")
    from driver import Atspi  # needs the accessibility bindings, as the session does
    # Typed wherever the keyboard is, as a user would, not into a control picked for it.
    Atspi.generate_keyboard_event(0, "typed ", Atspi.KeySynthType.STRING)
    if not rest:
        d.wait_for_text("typed first line", within=editor)
    else:
        # The typed keys and Ctrl+S reach the app by different routes: the edit is seen first.
        d.find(LABEL, re.compile(r"^Ln 1, Col 7 "), within=pane)
    d.key("s", "ctrl")
    d.wait_until("the file on disk to hold the typed text",
                 lambda: open(target, "rb").read() == b"typed " + original, within=pane)
    return d, pane, tabs


@journey
def files_search_keyboard(j):
    d, pane, tabs = _open_from_search_type_and_save(j, b"")

    j.step("Ctrl+W closes the tab and leaves the window")
    d.key("w", "ctrl")
    d.gone(BUTTON, "target.txt", within=tabs)
    d.find("filler", "Files", within=d.find("filler", "Task workspace"))


@journey
def files_search_keyboard_large(j):
    # Over the size that is read off the main thread: the keyboard waits for the text.
    _open_from_search_type_and_save(j, _lines(17000, "a longer line of the large file"))



def _tab_stops(d, start, within, limit=40):
    """Presses Tab from `start` until the keyboard leaves `within`; answers the stops inside it in turn, each as
    (role, name, extents, the roles of its children), and the stop that left it."""
    import time
    import pyatspi
    from driver import pump, children, role_name, name_of
    reached = []

    def listener(event):
        if event.detail1:
            reached.append(event.source)
    pyatspi.Registry.registerEventListener(listener, "object:state-changed:focused")
    try:
        d.focus(start)
        area = within.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        stops = []
        for _ in range(limit):
            pump()
            reached.clear()
            d.key("Tab")
            deadline = time.monotonic() + 5
            while not reached and time.monotonic() < deadline:
                time.sleep(0.05)
                pump()
            time.sleep(0.1)
            pump()
            if not reached:
                return stops, None
            stop = reached[-1]
            box = stop.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            entry = (role_name(stop), name_of(stop), (box.x, box.y, box.width, box.height),
                     [role_name(c) for c in children(stop)])
            inside = area.x <= box.x + box.width // 2 < area.x + area.width \
                and area.y <= box.y + box.height // 2 < area.y + area.height
            if not inside:
                return stops, entry
            stops.append(entry)
        return stops, None
    finally:
        pyatspi.Registry.deregisterEventListener(listener, "object:state-changed:focused")


@journey
def files_tab_order(j):
    """From the workspace's bar, Tab goes into the Files pane and through it in the order it shows its controls
    (the explorer's column, then the editor's tabs, its bar and the file), and stops only where it shows a control;
    the file tree tells which of its rows has the keys as it takes them."""
    with open(os.path.join(j.fixture.project, "notes.txt"), "wb") as f:
        f.write(_lines(40))
    with open(os.path.join(j.fixture.project, "README.md"), "wb") as f:
        f.write(b"# Title\n\nSome text.\n")
    j.fixture.remember_project(j.fixture.project)
    d = j.start_app()
    start_chat(j, d, "Open the notes")
    pane = open_pane(d, "Files")
    rows = d.find("list", "Project files", within=pane)
    import pyatspi
    explorer_toggle = re.compile(r"^(Browse files|Hide file explorer)$")

    def open_notes():
        d.press(d.find("list item", "notes.txt", within=rows))
        d.find("text", "Source editor", within=pane)

    def show_explorer():
        d.press(d.find(BUTTON, explorer_toggle, within=pane))
        d.find("text", "Search files", within=pane)

    def open_readme():
        d.press(d.find("list item", "README.md", within=rows))
        d.find("filler", "Markdown preview", within=pane)

    for state, arrange in (("a text file", open_notes), ("the explorer beside it", show_explorer),
                           ("a Markdown preview", open_readme)):
        j.step(f"Tab from the workspace's bar through the Files pane, with {state}")
        arrange()
        # A narrow pane shows the explorer in the editor's place.
        shown = d.find_all("filler", "Editor", within=pane)
        editor = shown[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS) if shown else None
        stops, left_to = _tab_stops(d, d.find(BUTTON, "Close workspace"), pane)
        walked = f"stops: {stops}, then {left_to}"
        if not stops:
            j.fail(f"Tab from the workspace's bar went elsewhere first ({walked})", pane)
        for role, name, (x, y, w, h), inner in stops:
            if not name or w <= 0 or h <= 0:
                j.fail(f'Tab stopped on the unnamed or empty {role} "{name}" ({walked})', pane)
            if role == "list":
                j.fail(f'the list "{name}" took the keys without telling which row they are on ({walked})', pane)
            if role == "filler" and BUTTON in inner:
                j.fail(f'Tab stopped on the frame "{name}" around buttons ({walked})', pane)
        # In the editor's column: row by row from the top, left to right in a row.
        column = [box for _, _, box, _ in stops if editor and box[0] >= editor.x and box[1] >= editor.y]
        for (x0, y0, w0, h0), (x1, y1, w1, h1) in zip(column, column[1:]):
            same_row = abs((y0 + h0 / 2) - (y1 + h1 / 2)) < 8
            nested = x0 <= x1 and y0 <= y1 and x1 + w1 <= x0 + w0 and y1 + h1 <= y0 + h0
            if not (y1 >= y0 + h0 - 4 or (same_row and x1 > x0) or nested):
                j.fail(f"Tab went against the editor's reading order at {(x1, y1, w1, h1)} ({walked})", pane)


@journey
def files_git_marks_follow_an_agent(j):
    """An agent beside the app writes a committed file in place, commits from outside and adds a file to a folder
    that is not expanded, each a while after the last, with the Files pane open: the rows' Git marks follow."""
    j.fixture.remember_project(j.fixture.project)
    d = j.start_app()
    start_chat(j, d, "Watch the files")

    j.step("the Files pane shows README.md unchanged and src collapsed")
    pane = open_pane(d, "Files")
    rows = d.find("list", "Project files", within=pane)

    def mark(name):
        """What the row says of itself, the Git mark among it; the row is found anew, as rows may be rebuilt."""
        return d.find("list item", name, within=rows).description

    d.wait_until("the explorer to mark the untracked CHANGELOG.md", lambda: "Untracked" in mark("CHANGELOG.md"),
                 within=pane)
    if "Modified" in mark("README.md") or "holds changes" in mark("src"):
        j.fail(f"README.md reads {mark('README.md')!r} and src {mark('src')!r} before any change", rows)

    def agent(what, script, after):
        """The agent's step: a process of its own, which acts `after` seconds on, as an agent thinks between steps
        (long enough, the first time, for the app to have stopped looking on its own)."""
        j.step(what)
        env = j.session.base_env()
        env.update(j.fixture.env())
        process = j.session.spawn(["sh", "-c", f"sleep {after}; {script}"], env=env, cwd=j.fixture.project,
                                  stdin=subprocess.DEVNULL)
        ended = process.wait(timeout=60)
        j.session.forget(process)
        if ended != 0:
            j.fail(f"the agent's step failed: {script}", None)

    agent("an agent appends a line to the committed README.md in place: its row reads Modified",
          "printf 'Notes from the agent.\\n' >> README.md", after=10)
    d.wait_until("README.md to read Modified", lambda: "Modified" in mark("README.md"), within=pane, timeout=30)

    agent("the agent commits it from outside: the mark goes", "git commit -q -a -m 'Agent notes'", after=3)
    d.wait_until("README.md to read unchanged", lambda: "Modified" not in mark("README.md"), within=pane,
                 timeout=30)

    agent("the agent writes a file into the collapsed src folder: the folder is marked",
          "printf 'def helper():\\n    return 1\\n' > src/helper.py", after=3)
    d.wait_until("src to hold changes", lambda: "holds changes" in mark("src"), within=pane, timeout=30)
    if "collapsed" not in mark("src"):
        j.fail(f"src reads {mark('src')!r}, not collapsed", rows)
