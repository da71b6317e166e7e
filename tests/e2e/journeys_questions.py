"""Claude's questions and plans: the user reads what the agent asks and
answers it on its card, and the fake records what the program would read."""
import json
import re

from driver import text_of
from journeys import BUTTON, journey
from journeys_chat import claude_chat, new_chat, send_prompt

DATABASE = "Which database should we use?"


def fake_read(j):
    """What the fake logged of the answers it read, in order."""
    with open(j.fixture.fake_log, encoding="utf-8") as f:
        # A line the fake is still writing is read the next time.
        lines = [line for line in f if line.endswith("\n")]
    return [record for record in map(json.loads, lines) if "answers" in record or "plan" in record]


@journey
def chat_question_then_plan(j):
    d = claude_chat(j, "question-then-plan")

    j.step("the agent asks: the question, its header and its options with their descriptions show on the card")
    send_prompt(d, "pick a database")
    card = d.find("filler", "Question from Claude")
    d.wait_for_text(DATABASE, within=card)
    d.wait_for_text("One file beside the app", within=card)
    answer = d.find(BUTTON, "Answer", within=card)
    # Read now, not from what was cached while the card was being filled.
    if d.is_enabled(answer):
        j.fail("Answer is offered before the question has an answer", card)

    j.step("choosing an option and answering: the agent reads that answer under the question's text")
    option = d.find("radio button", "SQLite", within=card)
    d.press(option)
    d.wait_until("the option to be chosen", lambda: d.is_checked(option))
    d.press(d.find(BUTTON, "Answer", within=card))
    d.find("filler", "Questions answered")
    d.wait_until("the fake to read the answer", lambda: fake_read(j)[:1] == [{"answers": {DATABASE: "SQLite"}}])

    j.step("the plan that follows is there to read, as Markdown, before it is approved")
    plan = d.find("filler", "Plan from Claude")
    d.wait_for_text("Add tests for the parser", within=plan)
    d.wait_for_text("Database: SQLite", within=plan)
    if d.find_all("label", re.compile(r".*\*\*parser\*\*.*"), within=plan):
        j.fail("the plan shows its Markdown marks instead of setting them", plan)

    j.step("approving it: the agent leaves plan mode, and the chat says so")
    d.press(d.find(BUTTON, "Approve", within=plan))
    d.find("filler", "Plan approved")
    d.wait_for_text("Claude left plan mode.")
    d.wait_for_text(re.compile(r"plan approved$"))
    d.find(BUTTON, "Send message")
    read = fake_read(j)
    approved = len(read) == 2 and read[1].get("approved") and not read[1].get("edited")
    if not approved or "Database: SQLite" not in read[1]["plan"]:
        j.fail(f"the fake read {read}, not the answer then the plan approved as proposed", None)


@journey
def chat_half_answered_question_survives_a_chat_switch(j):
    d = claude_chat(j, "question")

    j.step("another chat first, whose question waits too")
    send_prompt(d, "elsewhere")
    d.find("filler", "Question from Claude")
    new_chat(d)

    j.step("half an answer: a check ticked, words typed as the own answer")
    send_prompt(d, "pick a database")
    chats = d.find("list", "Chats")
    d.find("list item", "pick a database", within=chats)
    card = d.find("filler", "Question from Claude")
    d.wait_for_text(DATABASE, within=card)
    lint = d.find("check box", "Lint", within=card)
    d.press(lint)
    d.wait_until("Lint to be ticked", lambda: d.is_checked(lint))
    own = d.find("text", "Your own answer to: " + DATABASE, within=card)
    d.type_text(own, "MariaDB")

    j.step("the user opens the other chat and comes back: the half answer is still there")
    d.press(d.find("list item", "elsewhere", within=chats))
    d.wait_for_text("You said: elsewhere")
    d.press(d.find("list item", "pick a database", within=chats))
    card = d.find("filler", "Question from Claude")
    d.wait_for_text("You said: pick a database")
    lint = d.find("check box", "Lint", within=card)
    d.wait_until("Lint to be ticked still", lambda: d.is_checked(lint))
    own = d.find("text", "Your own answer to: " + DATABASE, within=card)
    d.wait_until("the own answer to be kept", lambda: text_of(own).splitlines()[-1:] == ["MariaDB"])

    j.step("answering it then: the agent reads the kept answer")
    d.press(d.find(BUTTON, "Answer", within=card))
    d.find("filler", "Questions answered")
    wanted = {"answers": {DATABASE: "MariaDB", "Which checks should run before each commit?": "Lint"}}
    d.wait_until("the fake to read the kept answer", lambda: wanted in fake_read(j))
