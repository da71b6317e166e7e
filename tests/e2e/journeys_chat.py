"""Chat journeys: hostile pastes, answers to the agent's requests, and each
agent's Agent mode against fakes that take only what today's programs take."""
import json
import os
import re
import signal
import time

import pyatspi

from driver import name_of, refresh
from fixture import saved_chats
from journeys import BUTTON, LABEL, SLOWDOWN, journey

# Seconds in which the window must answer.
ANSWERS_WITHIN = 1.0 * SLOWDOWN


def new_chat(d):
    d.press(d.find(BUTTON, "New chat"))
    d.find(BUTTON, "Project folder: journey-app")


def answers_quickly(j, d, what, watch=1.0):
    """For `watch` seconds, every question put to the window is answered within
    a second. Each question is one round trip to the app (its top-level count
    and the first one's name, uncached): walking the whole tree takes a few
    hundred round trips, and on a busy machine that alone takes a second
    without the window being held up at all."""
    app = d.application()
    slowest = 0.0
    until = time.monotonic() + watch
    while True:
        start = time.monotonic()
        refresh(app)
        if app.childCount:
            name_of(app.getChildAtIndex(0))
        slowest = max(slowest, time.monotonic() - start)
        if time.monotonic() >= until:
            break
        time.sleep(0.03)
    if slowest > ANSWERS_WITHIN:
        j.fail(f"{what}: the window took {slowest:.1f} s to answer", None)
    d.find(BUTTON, "New chat", timeout=10)


def agent_runs(j):
    """The arguments of each start of a fake agent."""
    with open(j.fixture.fake_log, encoding="utf-8") as f:
        return [record for record in map(json.loads, f) if "argv" in record]


def process_gone(pid):
    """No such process, or only its exit status is left."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except OSError:
        return True


def saved_requests(j):
    """The permission requests in the saved history, in order."""
    sessions = saved_chats(j.fixture.data)
    found = []

    def visit(value):
        if isinstance(value, dict):
            if "toolName" in value and "summary" in value and "id" in value:
                found.append(value.get("response", "expired" if value.get("expired") else "open"))
                return
            for item in value.values():
                visit(item)
        elif isinstance(value, list):
            for item in value:
                visit(item)

    visit(sessions)
    return found


@journey
def chat_long_paste(j):
    line = "".join(chr(ord("a") + i % 26) if i % 36 < 26 else str(i % 10) for i in range(150_000))
    j.fixture.remember_project(j.fixture.project)
    d = j.start_app()
    new_chat(d)

    j.step("a 150,000-character line without spaces goes to the clipboard and is pasted into the composer")
    message = d.find("text", "Message")
    editable = message.queryEditableText()
    d.set_text(message, line)
    d.wait_until("the line to arrive in the composer", lambda: message.queryText().characterCount == len(line))
    editable.copyText(0, len(line))
    d.set_text(message, "")
    d.wait_until("the composer to empty", lambda: message.queryText().characterCount == 0)
    d.focus(message)
    d.key("v", "ctrl")
    d.wait_until("the pasted line in the composer", lambda: message.queryText().characterCount == len(line))
    answers_quickly(j, d, "after the paste")

    j.step("sending it: the agent gets it and the window keeps answering")
    d.key("Return")
    answers_quickly(j, d, "right after sending")
    # (long runs get zero-width break opportunities every 32 characters)
    d.wait_for_text(re.compile("You said: " + line[:30]))
    answers_quickly(j, d, "with the answer shown")
    d.find(BUTTON, "Show all")


def claude_chat(j, mode):
    """Starts the app with the fake Claude in `mode` and opens a new chat."""
    j.fixture.remember_project(j.fixture.project)
    j.fixture.extra_env["VANTREL_FAKE_MODE"] = mode
    d = j.start_app()
    new_chat(d)
    return d


def send_prompt(d, prompt):
    d.type_text(d.find("text", "Message"), prompt)
    d.key("Return")


@journey
def chat_approve_then_deny(j):
    d = claude_chat(j, "permission")

    j.step("turn 1: the agent asks and the user approves")
    send_prompt(d, "first turn")
    approval = d.find("filler", "Approval required for Bash")
    d.press(d.find(BUTTON, "Approve", within=approval))
    d.find("filler", "Action approved")
    d.wait_for_text(re.compile(r"(?m)^\s*allowed$"))
    d.find(BUTTON, "Send message")

    j.step("the approved command ran: opened, its block shows the output, and nothing failed")
    # The agent runs the call only when the approval carries its input.
    d.press(d.find(BUTTON, "Bash, Done"))
    d.wait_for_text(re.compile(r"(?m)^removed$"))
    if d.find_all(LABEL, "Failed"):
        j.fail("an approved tool call shows as failed", None)

    j.step("turn 2: the agent asks again under the same request id and the user denies")
    send_prompt(d, "second turn")
    approval = d.find("filler", "Approval required for Bash")
    d.press(d.find(BUTTON, "Deny", within=approval))
    d.find("filler", "Action denied")
    d.wait_for_text(re.compile(r"(?m)^\s*denied$"))
    d.find(BUTTON, "Send message")

    def both_shown():
        return (len(d.find_all("filler", "Action approved")) == 1
                and len(d.find_all("filler", "Action denied")) == 1)

    d.wait_until("turn 1 approved and turn 2 denied, each shown once", both_shown)

    j.step("the saved history records each answer as given, also after a restart")
    j.quit_app()
    if saved_requests(j) != ["approved", "denied"]:
        j.fail(f"the saved answers are {saved_requests(j)}, not approved then denied", None)
    d = j.start_app()
    d.press(d.find("list item", "first turn", within=d.find("list", "Chats")))
    d.wait_until("turn 1 approved and turn 2 denied after the restart", both_shown)
    if d.find_all(BUTTON, "Approve") or d.find_all(BUTTON, "Deny"):
        j.fail("an answered request offers its buttons again after the restart", None)


def full_access_chat(j, provider, prompt):
    """Starts the app, sends `prompt` to a new `provider` chat in Full access in
    the fixture project, and waits for the end of the turn; the control that
    shows the answer."""
    j.fixture.remember_project(j.fixture.project)
    d = j.start_app()
    new_chat(d)
    d.choose_in_menu(provider, lambda: d.press(d.find(BUTTON, re.compile("^Provider: "))))
    d.find(BUTTON, f"Provider: {provider}")
    d.choose_in_menu("Full access", lambda: d.press(d.find(BUTTON, re.compile("^Mode: "))))
    d.find(BUTTON, "Mode: Full access")

    j.step(f"a prompt to {provider} in Full access: the program starts and answers")
    d.type_text(d.find("text", "Message"), prompt)
    d.key("Return")
    shown = d.wait_for_text(f"You said: {prompt}")
    d.find(BUTTON, "Send message")
    return d, shown


def saved_answers(j):
    """The text blocks of the saved assistant messages."""
    sessions = saved_chats(j.fixture.data)
    return [block["text"]["_0"] for session in sessions for message in session["messages"]
            if message.get("role") == "assistant" for block in message["blocks"] if "text" in block]


def answer_saved(j, text):
    """Whether a saved answer holds `text`; the history may not be written yet."""
    try:
        return any(text in answer for answer in saved_answers(j))
    except (OSError, ValueError, KeyError, TypeError):
        return False


@journey
def chat_zevev_full_access(j):
    d, _ = full_access_chat(j, "Zevev", "Tidy the parser")

    j.step("the command it ran is done and, opened, shows its output; no error")
    d.press(d.find(BUTTON, "Bash, Done"))
    d.wait_for_text(re.compile(r"(?m)^a\.txt$"))
    if d.find_all(LABEL, "Failed"):
        j.fail("the command shows as failed", None)
    if d.find_all(LABEL, "The agent hit an error"):
        j.fail("the turn shows an error", None)


@journey
def chat_cursor_agent_new_folder(j):
    # The fake, as the program, stops in a folder it was not told to trust.
    answer = "You said: Sketch the parser tests"
    _, shown = full_access_chat(j, "Cursor", "Sketch the parser tests")

    j.step("the answer shows exactly once, also in the saved history")
    from driver import text_of  # needs the accessibility bindings, as the session does
    if text_of(shown).count(answer) != 1:
        j.fail(f"the answer shows {text_of(shown).count(answer)} times", shown)
    j.quit_app()
    answers = saved_answers(j)
    if answers != [answer]:
        j.fail(f"the saved answer is {answers}, not the agent's answer once", None)


@journey
def chat_paste_code_and_crash(j):
    j.fixture.remember_project(j.fixture.project)
    d = j.start_app()
    new_chat(d)

    j.step("Ctrl+V with nothing on the clipboard pastes nothing and the app lives on")
    message = d.find("text", "Message")
    d.focus(message)
    d.key("v", "ctrl")
    answers_quickly(j, d, "after pasting an empty clipboard")
    if message.queryText().characterCount != 0:
        j.fail("pasting an empty clipboard put text in the composer", message)

    j.step("a message that is one code block is sent and shown at its full height")
    block = "```bash\nls -la\n```"
    d.set_text(message, block)
    d.wait_until("the block to arrive in the composer", lambda: message.queryText().characterCount == len(block))
    d.focus(message)
    d.key("Return")
    d.wait_for_text("You said: ")

    def code_views():
        return [acc for acc in d.find_all("text", "bash code") if acc.queryText().getText(0, -1).strip() == "ls -la"]

    d.wait_until("the code blocks of the prompt and of the answer", lambda: len(code_views()) >= 2)
    for view in code_views():
        box = view.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if box.height < 14 or box.width < 100:
            j.fail(f"a code block is drawn {box.width} x {box.height} px", view)
    j.quit_app()

    j.step("the app is killed while an answer streams; after a restart the answer is there, marked interrupted")
    j.fixture.extra_env["VANTREL_FAKE_MODE"] = "stream"
    d = j.start_app()
    new_chat(d)
    d.type_text(d.find("text", "Message"), "write an essay")
    d.key("Return")
    d.wait_for_text(re.compile(r"\bword30\b"))
    essay = agent_runs(j)[-1]["argv"]
    if "--resume" in essay:
        j.fail(f"the prompt of a new chat resumed an earlier conversation: {essay}", None)
    # The answer so far reaches the disk while it streams.
    d.wait_until("the streaming answer to be saved up to word30", lambda: answer_saved(j, "word30"))
    j.kill_app()
    # The next start's agent goes quiet on this prompt, as one that neither
    # reads nor writes, with a child of its own; both ignore SIGTERM.
    pids_file = os.path.join(j.fixture.root, "quiet-agent.pids")
    j.fixture.extra_env["VANTREL_FAKE_HANG_ON"] = "think quietly"
    j.fixture.extra_env["VANTREL_FAKE_PIDS"] = pids_file
    d = j.start_app()
    d.press(d.find("list item", "write an essay", within=d.find("list", "Chats")))
    d.wait_for_text(re.compile(r"\bword30\b"))
    d.wait_for_text("Interrupted: Vantrel ended before the answer was complete")
    d.find(BUTTON, "Send message")

    j.step("an agent that has gone quiet ends with the app, its child too")
    new_chat(d)
    d.type_text(d.find("text", "Message"), "think quietly")
    d.key("Return")
    d.wait_until("the quiet agent to start", lambda: os.path.exists(pids_file))
    with open(pids_file, encoding="utf-8") as f:
        pids = [int(pid) for pid in f.read().split()]
    j.kill_app()
    deadline = time.monotonic() + 30
    while not all(map(process_gone, pids)) and time.monotonic() < deadline:
        time.sleep(0.1)
    if not all(map(process_gone, pids)):
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        j.fail(f"the agent and its child (pids {pids}) outlived the killed app", None)


def saved_messages(j):
    """The saved conversations' messages as (role, text) pairs, in order."""
    sessions = saved_chats(j.fixture.data)
    return [(message.get("role"), "".join(block["text"]["_0"] for block in message["blocks"] if "text" in block))
            for session in sessions for message in session["messages"]]


def one_message(d, text):
    """The one message text whose last line reads exactly `text`, once it shows."""
    from driver import refresh, text_of, walk  # needs the accessibility bindings, as the session does

    def found():
        refresh(d.application())
        shown = [acc for acc in walk(d.application())
                 if text_of(acc).splitlines()[-1:] == [text] and "Message text" in text_of(acc)]
        return shown[0] if len(shown) == 1 else None
    return d.wait_until(f'one message reading "{text}"', found)


def top(acc):
    return acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y


@journey
def chat_background_task_mid_turn(j):
    # Claude finishes a background task just as the prompt arrives: it runs a
    # turn of its own about it first, then answers the prompt.
    d = claude_chat(j, "background-task")

    j.step("a prompt sent while Claude finishes a background task: both turns show, each once")
    send_prompt(d, "check the flag")

    def message(text):
        return one_message(d, text)

    answer = message("You said: check the flag")
    background = message("The background build finished: 42 tests passed.")
    prompt = message("check the flag")
    d.find(BUTTON, "Send message")
    if d.find_all(LABEL, "No response was returned."):
        j.fail("the prompt's answer shows as empty", None)

    j.step("the real answer is under the prompt, the background turn apart from it, above the prompt")

    if not top(background) < top(prompt) < top(answer):
        j.fail(f"background at {top(background)}, prompt at {top(prompt)}, answer at {top(answer)}: "
               "not background, prompt, answer from the top", None)

    j.step("the saved history keeps the three messages in that order")
    j.quit_app()
    expected = [("assistant", "The background build finished: 42 tests passed."), ("user", "check the flag"),
                ("assistant", "You said: check the flag")]
    if saved_messages(j) != expected:
        j.fail(f"the saved messages are {saved_messages(j)}", None)


@journey
def chat_answers_after_tasks(j):
    # Today's Claude ends a task inside the turn twice over: a foreground
    # sub-agent reports back before the answer, and a command sent to the
    # background ends while the agent still writes. Each answer stays one
    # message under its prompt.
    d = claude_chat(j, "by-prompt")

    j.step("a turn with a foreground sub-agent: its answer under its prompt")
    send_prompt(d, "ask a sub-agent")
    first_answer = one_message(d, "You said: ask a sub-agent")
    d.find(BUTTON, "Send message")

    j.step("a turn whose background command ends mid-turn: its answer under its prompt")
    send_prompt(d, "run the tests in the background")
    second_answer = one_message(d, "You said: run the tests in the background")
    d.find(BUTTON, "Send message")
    first_prompt = one_message(d, "ask a sub-agent")
    second_prompt = one_message(d, "run the tests in the background")
    order = [top(first_prompt), top(first_answer), top(second_prompt), top(second_answer)]
    if order != sorted(order):
        j.fail(f"prompts and answers from the top at {order}: not each answer under its prompt", None)
    if d.find_all(LABEL, "No response was returned."):
        j.fail("an answer shows as empty", None)

    j.step("the saved history keeps each answer whole under its prompt")
    j.quit_app()
    expected = [("user", "ask a sub-agent"), ("assistant", "You said: ask a sub-agent"),
                ("user", "run the tests in the background"),
                ("assistant", "Started the tests.\n\nYou said: run the tests in the background")]
    if saved_messages(j) != expected:
        j.fail(f"the saved messages are {saved_messages(j)}", None)


def messages_reading(d, text):
    """The message texts whose last line reads exactly `text`."""
    from driver import refresh, text_of, walk  # needs the accessibility bindings, as the session does
    refresh(d.application())
    return [acc for acc in walk(d.application())
            if text_of(acc).splitlines()[-1:] == [text] and "Message text" in text_of(acc)]


@journey
def chat_background_turn_speaks_first(j):
    # Claude reads the prompt and first runs a turn of its own about a
    # background task that ended: its text streams in under the prompt, the
    # program then says whose turn that was, and answers the prompt most of a
    # second later. The window shows both texts where they belong, on the
    # first and the second prompt, and after a restart whose resumed program
    # begins with such a turn.
    own = "The background build finished: 42 tests passed."
    j.fixture.extra_env["VANTREL_FAKE_PAUSE"] = "0.8"
    d = claude_chat(j, "background-task")

    j.step("a prompt sent as a background task's turn arrives: its text shows, then moves above the prompt")
    send_prompt(d, "check the flag")
    d.wait_for_text("The background build finished: ")
    answer = one_message(d, "You said: check the flag")
    background = one_message(d, own)
    prompt = one_message(d, "check the flag")
    d.find(BUTTON, "Send message")
    if not top(background) < top(prompt) < top(answer):
        j.fail(f"background at {top(background)}, prompt at {top(prompt)}, answer at {top(answer)}: "
               "not background, prompt, answer from the top", None)

    j.step("the second prompt of the chat: the same, and the app lives on")
    send_prompt(d, "and the tests")
    answer = one_message(d, "You said: and the tests")
    d.wait_until("the background turn shown twice, once per prompt", lambda: len(messages_reading(d, own)) == 2)
    d.find(BUTTON, "Send message")
    if d.find_all(LABEL, "No response was returned."):
        j.fail("a prompt's answer shows as empty", None)

    j.step("after a restart, the resumed program begins with such a turn before the answer")
    j.quit_app()
    j.fixture.extra_env["VANTREL_FAKE_MODE"] = "resume-notification-text"
    d = j.start_app()
    d.press(d.find("list item", "check the flag", within=d.find("list", "Chats")))
    one_message(d, "You said: and the tests")
    send_prompt(d, "after the restart")
    one_message(d, "You said: after the restart")
    one_message(d, "BGRESUME: lint finished while you were away")
    d.find(BUTTON, "Send message")

    j.step("the saved history keeps every message once, each turn of its own above the prompt it came with")
    j.quit_app()
    expected = [("assistant", own), ("user", "check the flag"), ("assistant", "You said: check the flag"),
                ("assistant", own), ("user", "and the tests"), ("assistant", "You said: and the tests"),
                ("assistant", "BGRESUME: lint finished while you were away"), ("user", "after the restart"),
                ("assistant", "You said: after the restart")]
    if saved_messages(j) != expected:
        j.fail(f"the saved messages are {saved_messages(j)}", None)
