"""A request that waits for the user wherever it comes from: today's Claude
replayed from its recording, a background sub-agent that asks to run a command
three prompts after it was started, between turns."""
import json
import os
import re

from journeys import BUTTON, LABEL, journey
from journeys_chat import new_chat, send_prompt
from session import REPO

RECORDING = os.path.join(REPO, "tests", "chat", "data", "claude-2.1.349", "bg-subagent-asks-three-prompts-later.jsonl")
REQUEST = "b3c20e0c-36f5-4a38-8ac7-f3d51bf2b956"


def replies_to(j, request_id):
    """The control responses the fake read for `request_id`, in order."""
    found = []
    with open(j.fixture.fake_log, encoding="utf-8") as f:
        for record in map(json.loads, f):
            try:
                line = json.loads(record.get("stdin", ""))
            except ValueError:
                continue
            if isinstance(line, dict) and line.get("response", {}).get("request_id") == request_id:
                found.append(line)
    return found


def approve_background_request_three_prompts_later(j):
    """Replays the recording up to the sub-agent's request three prompts later,
    checks every sign of it, approves it on its card and waits until the
    program has read the approval. Returns the driver of the app."""
    j.fixture.remember_project(j.fixture.project)
    j.fixture.extra_env["VANTREL_FAKE_REPLAY"] = RECORDING
    d = j.start_app()
    new_chat(d)

    j.step("a background sub-agent starts, and three more prompts are answered while it works")
    send_prompt(d, "child then stop")
    d.wait_for_text("LAUNCHED LONG.")
    for prompt in ("two", "three", "four"):
        d.find(BUTTON, "Send message")
        send_prompt(d, prompt)
        d.wait_for_text("ANSWER %s." % prompt.upper())

    j.step("the sub-agent asks: the header, the sidebar and the line above the composer say so")
    d.find(LABEL, "Needs approval")
    row = d.find("list item", "child then stop", within=d.find("list", "Chats"))
    d.wait_until("the sidebar row to say it waits", lambda: row.description == "Needs approval")
    d.find(LABEL, re.compile(r"^A background agent asks to use Bash: sleep 1; echo LONGCHILD"))
    # Sending is not held up by it.
    d.find(BUTTON, "Send message")

    j.step("the Agents page lists the chat as waiting, and its row opens the chat")
    d.press(d.find(BUTTON, "Open Agents"))
    d.find(LABEL, "Waiting for you")
    d.press(d.find(BUTTON, "child then stop: Needs approval"))
    d.find(BUTTON, "Show request")

    j.step("the sign leads to the card far above, and the answer given there reaches the program")
    d.press(d.find(BUTTON, "Show request"))
    card = d.find("filler", "Approval required for Bash")
    d.press(d.find(BUTTON, "Approve", within=card))
    d.find("filler", "Action approved")
    d.wait_until("the program to read the approval", lambda: len(replies_to(j, REQUEST)) == 1)
    reply = replies_to(j, REQUEST)[0]["response"]["response"]
    if reply.get("behavior") != "allow" or "command" not in reply.get("updatedInput", {}):
        j.fail(f"the program read {reply}, not the approval with the command", None)
    return d


@journey
def chat_background_request_three_prompts_later(j):
    d = approve_background_request_three_prompts_later(j)

    j.step("the sub-agent reports; nothing waits any more")
    d.wait_for_text("LONG REPORT.")
    d.gone(BUTTON, "Show request")
    d.gone(LABEL, "Needs approval")


@journey
def chat_background_answer_survives_a_kill(j):
    approve_background_request_three_prompts_later(j)

    j.step("the app is killed the moment the program has the approval; the next start shows it approved")
    j.kill_app()
    d = j.start_app()
    d.press(d.find("list item", "child then stop", within=d.find("list", "Chats")))
    d.wait_for_text("ANSWER FOUR.")
    d.find("filler", "Action approved")
    d.gone(BUTTON, "Show request")
    d.gone(LABEL, "Needs approval")
    row = d.find("list item", "child then stop", within=d.find("list", "Chats"))
    if row.description == "Needs approval":
        j.fail("the chat's row still says it waits after the restart", None)


def long_answers_recording(j):
    """The recording with 40-line answers to the three later prompts, long
    enough that the card's row far above is let go."""
    path = os.path.join(j.fixture.root, "three-long-answers-later.jsonl")
    with open(RECORDING, encoding="utf-8") as source, open(path, "w", encoding="utf-8") as out:
        for line in source:
            if line.startswith(("<<< ", ">>> ")) or not line.strip():
                out.write(line)
                continue
            record = json.loads(line)
            short = record.get("result") if record.get("result", "").startswith("ANSWER ") else None
            for block in record.get("message", {}).get("content", []) if record.get("type") == "assistant" else []:
                if block.get("type") == "text" and block.get("text", "").startswith("ANSWER "):
                    short = block["text"]
            if short:
                long = short + "".join(f"\n\nLine {n} of the long answer." for n in range(2, 41))
                line = json.dumps(record, ensure_ascii=False).replace(json.dumps(short)[1:-1],
                                                                      json.dumps(long)[1:-1]) + "\n"
            out.write(line)
    return path


def in_sight(d, acc):
    """Whether the top of `acc` is inside the visible part of the messages."""
    from driver import name_of, walk  # needs the accessibility bindings, as the session does
    import pyatspi
    shown = [part for part in walk(d.application()) if name_of(part) == "Messages"]
    if not shown:
        return False
    box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    view = shown[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return view.y <= box.y < view.y + view.height


def focus_within(d, acc):
    """Whether the keyboard is on `acc` or on one of its parts."""
    from driver import walk  # needs the accessibility bindings, as the session does
    return any(d.has_focus(part) for part in walk(acc))


@journey
def chat_far_background_request_is_reached(j):
    j.fixture.remember_project(j.fixture.project)
    j.fixture.extra_env["VANTREL_FAKE_REPLAY"] = long_answers_recording(j)
    d = j.start_app()
    new_chat(d)

    j.step("a background sub-agent starts, and three more prompts get 40-line answers while it works")
    send_prompt(d, "child then stop")
    d.wait_for_text("LAUNCHED LONG.")
    for prompt in ("two", "three", "four"):
        d.find(BUTTON, "Send message")
        send_prompt(d, prompt)
        d.wait_for_text("Line 40 of the long answer.")
        d.wait_for_text("ANSWER %s." % prompt.upper())

    j.step("the sub-agent asks; the card is far above, out of the window")
    d.find(BUTTON, "Show request")
    if d.find_all("filler", "Approval required for Bash"):
        j.fail("the card far above is still made; the journey does not reach a released row", None)

    j.step("Show request: the card is scrolled into sight with the keyboard on it")
    d.press(d.find(BUTTON, "Show request"))
    card = d.find("filler", "Approval required for Bash")
    d.wait_until("the keyboard on the card", lambda: focus_within(d, card))
    d.wait_until("the card in sight", lambda: in_sight(d, card))

    j.step("the chat opened again from the Agents page opens at the card, with the keyboard on it")
    d.press(d.find(BUTTON, "Open Agents"))
    d.press(d.find(BUTTON, "child then stop: Needs approval"))
    d.find(BUTTON, "Show request")
    card = d.find("filler", "Approval required for Bash")
    d.wait_until("the keyboard on the card", lambda: focus_within(d, card))

    j.step("the answer given there reaches the program")
    d.press(d.find(BUTTON, "Approve", within=card))
    d.find("filler", "Action approved")
    d.wait_until("the program to read the approval", lambda: len(replies_to(j, REQUEST)) == 1)
    d.wait_for_text("LONG REPORT.")
    d.gone(BUTTON, "Show request")
