"""The Computer pane: three captures, the newest attached to the next message."""
import os
import time

from journeys import BUTTON, journey, open_pane, start_chat


def captures(j):
    folder = os.path.join(j.fixture.data, "Vantrel", "Computer Captures")
    if not os.path.isdir(folder):
        return []
    names = [n for n in os.listdir(folder) if n.lower().endswith(".png")]
    return sorted(names, key=lambda n: os.path.getmtime(os.path.join(folder, n)))


@journey
def computer_attaches_the_newest_capture(j):
    j.fixture.remember_project(j.fixture.project)
    d = j.start_app()
    j.step("a chat in the fixture project")
    start_chat(j, d, "Look at the screen")

    j.step("three captures of the display")
    pane = open_pane(d, "Computer")
    for count in (1, 2, 3):
        d.press(d.find(BUTTON, "Capture", within=pane))
        d.wait_until(f"capture {count} on disk", lambda: len(captures(j)) == count, within=pane)
        d.find(BUTTON, "Capture", within=pane)  # no longer "Capturing…"
        time.sleep(0.05)  # distinct modification times

    j.step("one row with one Attach, which attaches the newest capture")
    attach = d.find_all(BUTTON, "Attach", within=pane)
    if len(attach) != 1:
        j.fail(f"the pane shows {len(attach)} Attach buttons", pane)
    reveal = d.find_all(BUTTON, "Show in File Manager", within=pane)
    if len(reveal) != 1:
        j.fail(f"the pane shows {len(reveal)} Show in File Manager buttons", pane)
    newest = captures(j)[-1]
    d.press(attach[0])
    d.find(BUTTON, "Remove " + newest)
    for older in captures(j)[:-1]:
        d.gone(BUTTON, "Remove " + older, timeout=1)
