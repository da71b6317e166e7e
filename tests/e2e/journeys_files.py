"""The Files pane from the keyboard: open, edit, save, and keep your place when the file changes on disk."""
import os
import re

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
