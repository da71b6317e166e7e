#!/usr/bin/python3
"""The app at rest with a blinking caret, after the Browser pane has been shown.

  bench/caretidle.py [--binary build/src/vantrel] [--seconds 30] [--page-only] [--runs N]

Starts the real app in a private desktop session (the journeys' own: Xvfb,
D-Bus, the accessibility bus), opens a chat in a throwaway project, shows the
Browser pane, then the Terminal pane, and leaves the app alone: first with
the keyboard in the Terminal's command field, then in the chat's message
field; last with a still page on screen in the Browser pane. Prints the app's CPU use over each rest (percent of one core, the web
engine's threads in the app included) beside the goal, and over the first
seconds after the focus moved, while the caret still blinks; beside it, the
use of the app with the web engine's own processes (the page's renderer).
--page-only measures only the rest with the page on screen, --runs that
many times, each in a fresh app (the machine's load varies from run to run).
A failed run leaves its picture under --artifacts (by default in TMPDIR).
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.dont_write_bytecode = True

import run  # noqa: E402  (the journeys' session, fixture and driver)
from journeys import open_pane, start_chat  # noqa: E402
from journeys_browser import descendants  # noqa: E402

GOAL = 0.3  # percent of one core


def ticks(pid):
    """User and system ticks of process `pid`, its ended threads included."""
    with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def cpu(pid, seconds, with_children=False):
    """The CPU use of process `pid` over the next `seconds`, in percent of one core;
    with `with_children`, also that of the app with its descendants that lived throughout."""
    hz = os.sysconf("SC_CLK_TCK")

    def sample():
        own = {}
        for child in descendants(pid) if with_children else []:
            try:
                own[child] = ticks(child)
            except OSError:
                pass
        return ticks(pid), own

    (start, kids), began = sample(), time.monotonic()
    time.sleep(seconds)
    (end, kids_end), span = sample(), time.monotonic() - began
    app = (end - start) / hz / span * 100
    if not with_children:
        return app
    children = sum(kids_end[k] - kids[k] for k in kids_end if k in kids)
    return app, app + children / hz / span * 100


def show_page(j, d):
    """A still page of the project's own server in the Browser pane."""
    from driver import text_of
    with open(os.path.join(j.fixture.project, "still.html"), "w", encoding="utf-8") as f:
        f.write("<!doctype html><title>Still page</title><h1>Still page</h1><p>Nothing moves here.</p>")
    pane = open_pane(d, "Browser")
    address = d.find("text", "Address", within=pane)
    d.set_text(address, f"127.0.0.1:{j.fixture.servers[j.fixture.project][1]}/still.html")
    d.focus(address)
    d.key("Return")
    d.wait_until("the page in the Browser pane", lambda: text_of(address).endswith("/still.html"), within=pane)
    time.sleep(3)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "src", "vantrel"))
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--page-only", action="store_true")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--artifacts", default=os.path.join(tempfile.gettempdir(), "vantrel-bench-artifacts"),
                        help="where a failed run leaves its picture")
    args = parser.parse_args()
    if args.runs > 1:
        # The accessibility library binds to the bus of the first session for
        # good, and a run leaves that session's environment behind: each run
        # is a process of its own, started from this one's environment.
        results = []
        for _ in range(args.runs):
            command = [sys.executable, os.path.abspath(__file__), "--binary", args.binary,
                       "--seconds", str(args.seconds), "--runs", "1", "--artifacts", args.artifacts] \
                + (["--page-only"] if args.page_only else [])
            results.append(subprocess.run(command).returncode)
        return next((r for r in results if r not in (0, run.SKIP)), run.SKIP if run.SKIP in results else 0)
    figures = []

    def rest(j):
        j.fixture.remember_project(j.fixture.project)
        d = j.start_app()
        j.step("a chat, the Browser pane shown, then the Terminal pane")
        start_chat(j, d, "Look around")
        rests = [("the chat's message field, the page on screen", None)]
        if not args.page_only:
            open_pane(d, "Browser")
            time.sleep(3)
            pane = open_pane(d, "Terminal")
            rests[:0] = [("the Terminal's command field", d.find("text", "Command", within=pane)),
                         ("the chat's message field", d.find("text", "Message"))]
        for name, field in rests:
            j.step(f"at rest with the keyboard in {name}")
            if field is None:
                field = d.find("text", "Message")
                show_page(j, d)
            d.focus(field)
            # The caret blinks for ten seconds after the last input, then rests.
            blinking = cpu(j.app.pid, 8)
            time.sleep(4)
            figures.append((name, blinking, *cpu(j.app.pid, args.seconds, with_children=True)))

    status = run.run_journey("caret-idle", rest, os.path.abspath(args.binary), args.artifacts, False)
    for name, blinking, resting, whole in figures:
        print(f"caret idle CPU, keyboard in {name}, after the Browser pane was shown: "
              f"{resting:.2f} % of one core at rest (goal {GOAL} %), {whole:.2f} % with the web engine's "
              f"processes; {blinking:.2f} % in the first seconds after the focus, while the caret blinks", flush=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
