"""Quitting while the user's work runs or is unsaved: a commit is waited for, SIGTERM asks nothing."""
import json
import os
import re
import signal
import stat
import subprocess
import time

from journeys import BUTTON, journey, open_page, open_pane, page_title, start_chat


def _stage_changelog(j, d):
    pane = open_pane(d, "Git")
    changes = d.find("list", "Changes", within=pane)
    d.find("list item", "CHANGELOG.md, working tree", within=changes)
    j.fixture.git("add", "CHANGELOG.md")
    d.find("list item", re.compile(r"^CHANGELOG\.md, (staged|index)"), within=changes)
    return pane


def _slow_pre_commit_hook(j, seconds):
    hook = os.path.join(j.fixture.project, ".git", "hooks", "pre-commit")
    with open(hook, "w") as f:
        f.write(f"#!/bin/sh\nsleep {seconds}\n")
    os.chmod(hook, os.stat(hook).st_mode | stat.S_IXUSR)


@journey
def quit_during_a_commit(j):
    """The desktop ends the app (SIGTERM) while the user's commit waits for a slow hook: the app waits for the
    commit, which lands whole, and ends by itself."""
    j.fixture.remember_project(j.fixture.project)
    _slow_pre_commit_hook(j, 3)
    d = j.start_app()
    start_chat(j, d, "Commit the changelog")
    pane = _stage_changelog(j, d)

    j.step("Ctrl+Return commits; SIGTERM comes while the hook runs")
    d.type_text(d.find("text", "Commit message", within=pane), "Add the changelog")
    d.key("Return", "ctrl")
    d.find(BUTTON, "Cancel Git command", within=pane)  # the commit runs
    started = time.monotonic()
    j.quit_app(timeout=30)
    print(f"    the app ended {time.monotonic() - started:.1f} s after SIGTERM", flush=True)

    j.step("the commit landed, nothing is left staged")
    subject = j.fixture.git("log", "-1", "--format=%s").strip()
    if subject != "Add the changelog":
        j.fail(f"the last commit is {subject!r}: the commit was dropped", None)
    staged = j.fixture.git("diff", "--cached", "--name-only").split()
    if staged:
        j.fail(f"still staged after the quit: {staged}", None)
    if "waiting at most 10 s for the commit in" not in j.app_log(1):
        j.fail("the app did not say what it waited for", None)


@journey
def sigterm_with_an_unsaved_edit(j):
    """SIGTERM (the desktop logging out, kill) ends the app within its bound: no "Discard unsaved changes?" holds
    it; the file on disk stays as it was saved."""
    notes = os.path.join(j.fixture.project, "notes.txt")
    with open(notes, "w") as f:
        f.write("saved\n")
    j.fixture.remember_project(j.fixture.project)
    d = j.start_app()
    start_chat(j, d, "Edit the notes")
    pane = open_pane(d, "Files")
    rows = d.find("list", "Project files", within=pane)
    d.focus(rows)
    d.arrow_to("list item", "notes.txt")
    d.key("Return")
    editor = d.find("text", "Source editor", within=pane)

    j.step("an edit left unsaved, then SIGTERM")
    d.focus(editor)
    d.key("End")
    d.type_text(editor, "!")
    d.find(BUTTON, re.compile(r"^notes\.txt"), within=d.find("filler", "Open files", within=pane))
    j.quit_app(timeout=15)
    with open(notes) as f:
        if f.read() != "saved\n":
            j.fail("the unsaved edit reached the disk", None)


def _ends_by_itself(j, app):
    """The quitting `app` ends on its own, cleanly."""
    try:
        code = app.wait(30)
    except subprocess.TimeoutExpired:
        j.fail("the quitting app did not end", None)
    j.session.forget(app)
    if code != 0:
        j.fail(f"the quitting app exited with status {code}", None)


@journey
def start_again_while_quitting(j):
    """The user starts Vantrel again while the one that quits still waits for a commit: the new start is not
    handed to the ending app (which would vanish with it); it waits for it to end, then runs, and one app is
    left."""
    j.fixture.remember_project(j.fixture.project)
    _slow_pre_commit_hook(j, 4)
    d = j.start_app()
    start_chat(j, d, "Commit the changelog")
    pane = _stage_changelog(j, d)
    d.type_text(d.find("text", "Commit message", within=pane), "Add the changelog")
    d.key("Return", "ctrl")
    d.find(BUTTON, "Cancel Git command", within=pane)  # the commit runs

    j.step("SIGTERM while the hook runs; once the app waits for the commit, a second start")
    first, first_log = j.app, j.starts
    first.send_signal(signal.SIGTERM)
    deadline = time.monotonic() + 20
    while "waiting at most 10 s for the commit in" not in j.app_log(first_log):
        if first.poll() is not None or time.monotonic() > deadline:
            j.fail("the quitting app never said it waits for the commit", None)
        time.sleep(0.05)
    second = j.start_app()  # waits until the new app is on the accessibility bus

    j.step("the first app ended by itself, the commit whole; the second one runs and answers")
    _ends_by_itself(j, first)
    subject = j.fixture.git("log", "-1", "--format=%s").strip()
    if subject != "Add the changelog":
        j.fail(f"the last commit is {subject!r}: the commit was dropped", None)
    if j.app.poll() is not None:
        j.fail(f"the second start ended (status {j.app.returncode}); no Vantrel is left running", None)
    second.find(BUTTON, "New chat")
    log = j.app_log()
    if "waiting for the Vantrel that is quitting to end" not in log:
        j.fail("the second start did not say that it waited for the first to end", None)
    j.quit_app(timeout=15)


def _running_apps(j):
    """The process ids of the apps of this build that run now on the journey's home."""
    binary = os.path.realpath(j.binary)
    home = f"HOME={j.fixture.home}".encode()
    running = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe") != binary:
                continue
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                if f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X"):
                    continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if home not in f.read().split(b"\0"):
                    continue
        except OSError:
            continue
        running.append(int(entry))
    return running


# When the user starts Vantrel again during a quit, and whether that start calls the quit off: the user's
# last action wins while the quit waits for an answer or for their work; once the quit goes on (the desktop
# ended the app), the start waits for it to end, then runs.
START_DURING_QUIT = {
    "while_the_quit_question_is_open": True,
    "while_the_quit_waits_for_the_commit": True,
    "once_the_quit_goes_on": False,
}


def _start_again(j, when, calls_off):
    go = os.path.join(j.fixture.root, "go")
    hook = os.path.join(j.fixture.project, ".git", "hooks", "pre-commit")
    with open(hook, "w") as f:
        f.write(f"#!/bin/sh\nwhile [ ! -e '{go}' ]; do sleep 0.05; done\n")
    os.chmod(hook, os.stat(hook).st_mode | stat.S_IXUSR)
    j.fixture.remember_project(j.fixture.project)
    d = j.start_app()
    start_chat(j, d, "Commit the changelog")
    pane = _stage_changelog(j, d)
    d.type_text(d.find("text", "Commit message", within=pane), "Add the changelog")
    d.key("Return", "ctrl")
    d.find(BUTTON, "Cancel Git command", within=pane)  # the commit runs, held by its hook
    first, first_log = j.app, j.starts

    j.step(f"a quit, then a second start {when.replace('_', ' ')}")
    if when == "once_the_quit_goes_on":
        first.send_signal(signal.SIGTERM)
    else:
        d.key("q", "ctrl")
        asked = d.find(BUTTON, "Quit When Done")
        if when == "while_the_quit_waits_for_the_commit":
            d.press(asked)
            d.gone(BUTTON, "New chat")
    if when != "while_the_quit_question_is_open":
        d.wait_until("the app to say it waits for the commit",
                     lambda: "waiting at most 10 s for the commit in" in j.app_log(first_log))
    j.starts += 1  # its output is the journey's next app log
    log = open(os.path.join(j.fixture.root, f"app-{j.starts}.log"), "wb")
    again = j.session.spawn([j.binary], env=j.fixture.app_env(j.session), cwd=j.fixture.home,
                            stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    if calls_off:
        try:
            code = again.wait(60)
        except subprocess.TimeoutExpired:
            j.fail("the second start neither handed over nor ended", None)
        j.session.forget(again)
        if code != 0:
            j.fail(f"the second start exited with status {code}", None)

        j.step("the quit is called off: no question, the dashboard in front")
        d.find(BUTTON, "New chat")
        d.gone(BUTTON, "Quit When Done")
    else:
        d.wait_until("the second start to say it waits for the quitting app",
                     lambda: "waiting for the Vantrel that is quitting to end" in j.app_log())

    j.step("the commit finishes and lands whole")
    with open(go, "w"):
        pass
    d.wait_until("git log to show the commit",
                 lambda: j.fixture.git("log", "-1", "--format=%s").strip() == "Add the changelog")

    if calls_off:
        j.step("the app goes on after the commit: a page opens, and it is the one Vantrel running")
        open_page(d, "Agents")
        page_title(d, "Agents")
        if first.poll() is not None:
            j.fail(f"the app ended (status {first.returncode}) although the user started it again", None)
        running = _running_apps(j)
        if running != [first.pid]:
            j.fail(f"the apps running are {running}, not the first one alone ({first.pid})", None)
        return

    j.step("the first app ends by itself; the second one runs alone")
    _ends_by_itself(j, first)
    import driver as driver_module
    j.app = again
    driver_module.Driver(again.pid, j.fail).find(BUTTON, "New chat")
    running = _running_apps(j)
    if running != [again.pid]:
        j.fail(f"the apps running are {running}, not the second one alone ({again.pid})", None)


for _when, _calls_off in START_DURING_QUIT.items():
    def _journey(j, when=_when, calls_off=_calls_off):
        _start_again(j, when, calls_off)

    _journey.__name__ = f"start_again_{_when}"
    _journey.__doc__ = f"The user quits while a commit runs, then starts Vantrel again {_when.replace('_', ' ')}."
    journey(_journey)


def _read_answer(project):
    """The behaviour of the answer to perm-1 that the fake program in `project` read on its input, or None."""
    path = os.path.join(project, "fake-agent.log")
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        for record in map(json.loads, f):
            try:
                line = json.loads(record.get("stdin", ""))
            except ValueError:
                continue
            response = line.get("response", {}) if isinstance(line, dict) else {}
            if response.get("request_id") == "perm-1":
                return response.get("response", {}).get("behavior")
    return None


@journey
def sigterm_right_after_answers_in_two_chats(j):
    """Two chats each wait on a Bash request; the user denies in one and approves in the other, and SIGTERM comes
    at once. After the restart each chat's card and call say what its program read: the answer it was given, or
    that the answer did not reach the agent and the command did not run."""
    chats = (("first chat", j.fixture.project, "Approve"), ("second chat", j.fixture.side_project, "Deny"))
    recent = "\\n".join(f"file://{project}" for _, project, _ in chats)
    os.makedirs(os.path.join(j.fixture.config, "kalvor"), exist_ok=True)
    with open(os.path.join(j.fixture.config, "kalvor", "Vantrel.conf"), "w") as f:
        f.write(f'[General]\nchatRecentProjects="{recent}"\nonboarded=true\n')
    j.fixture.extra_env["VANTREL_FAKE_MODE"] = "permission"
    # Each program logs what it read in its own project folder.
    j.fixture.extra_env["VANTREL_FAKE_LOG"] = "fake-agent.log"
    d = j.start_app()

    j.step("two chats, each waiting on a Bash request")
    for prompt, project, _ in chats:
        name = os.path.basename(project)
        d.press(d.find(BUTTON, "New chat"))
        d.choose_in_menu(name, lambda: d.press(d.find(BUTTON, re.compile("^Project folder"))))
        d.find(BUTTON, f"Project folder: {name}")
        d.type_text(d.find("text", "Message"), prompt)
        d.key("Return")
        d.find("filler", "Approval required for Bash")

    j.step("Deny in the second chat, Approve in the first, SIGTERM at once")
    d.press(d.find(BUTTON, "Deny", within=d.find("filler", "Approval required for Bash")))
    d.find("filler", "Action denied")
    d.press(d.find("list item", "first chat", within=d.find("list", "Chats")))
    d.press(d.find(BUTTON, "Approve", within=d.find("filler", "Approval required for Bash")))
    # The app took the answer; the quit comes before its agent acts on it.
    d.find("filler", "Action approved")
    j.quit_app(timeout=30)

    j.step("after the restart each card and its call agree with what the program read")
    d = j.start_app()
    for prompt, project, answer in chats:
        d.press(d.find("list item", prompt, within=d.find("list", "Chats")))
        d.wait_for_text(f"You said: {prompt}")
        read = _read_answer(project)
        if read is None:
            d.find("filler", "Answer not delivered: Bash")
            d.find(BUTTON, "Bash, Not run")
        elif read != ("allow" if answer == "Approve" else "deny"):
            j.fail(f"{prompt}: the program read {read!r} after {answer}", None)
        elif answer == "Approve":
            d.find("filler", "Action approved")
            # Stopped: its program had the approval before the quit, and may have begun.
            d.find(BUTTON, re.compile(r"^Bash, (Done|Ended before it ran|Stopped)$"))
        else:
            d.find("filler", "Action denied")
            d.find(BUTTON, re.compile(r"^Bash, (Denied|Failed)$"))
        print(f"    {prompt}: {answer}, the program read {read!r}", flush=True)
    j.quit_app(timeout=30)
