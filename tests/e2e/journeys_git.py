"""Journeys of the Git pane: what the keyboard does there, and what a reflex key must not do."""
import os
import re

from journeys import BUTTON, journey, open_pane, start_chat


def staged_names(j):
    return j.fixture.git("diff", "--cached", "--name-only").split()


@journey
def git_keyboard(j):
    j.fixture.remember_project(j.fixture.project)
    readme = os.path.join(j.fixture.project, "README.md")
    unsaved = "# Journey app\n\nNotes not committed anywhere.\n"
    with open(readme, "w", encoding="utf-8") as f:
        f.write(unsaved)
    d = j.start_app()
    start_chat(j, d, "Review the changes")

    j.step("the Git pane stages CHANGELOG.md from the keyboard")
    pane = open_pane(d, "Git")
    changes = d.find("list", "Changes", within=pane)
    d.find("list item", "CHANGELOG.md, working tree", within=changes)
    d.focus(changes)
    d.arrow_to("list item", "CHANGELOG.md, working tree")
    d.key("space")
    d.wait_until("git to list only CHANGELOG.md as staged", lambda: staged_names(j) == ["CHANGELOG.md"], within=pane)
    # The pane is idle again once it lists the file as staged; a commit key before that is ignored.
    d.find("list item", re.compile(r"^CHANGELOG\.md, (staged|index)"), within=changes)

    j.step("Ctrl+Return in the message commits it")
    d.type_text(d.find("text", "Commit message", within=pane), "Add the changelog")
    d.key("Return", "ctrl")
    d.wait_until("git log to show the commit",
                 lambda: j.fixture.git("log", "-1", "--format=%s").strip() == "Add the changelog", within=pane)
    committed = j.fixture.git("show", "--name-only", "--format=", "HEAD").split()
    if committed != ["CHANGELOG.md"]:
        j.fail(f"the commit holds {committed}, not just CHANGELOG.md", None)

    j.step("Return on the discard confirmation keeps README.md: Cancel is the default")
    # README.md is the one change left, so the pane shows it.
    d.find("list item", "README.md, working tree", within=changes)
    d.press(d.find(BUTTON, "Discard changes", within=pane))
    d.find(BUTTON, "Discard")
    d.key("Return")
    d.gone(BUTTON, "Discard")
    with open(readme, encoding="utf-8") as f:
        if f.read() != unsaved:
            j.fail("Return on the confirmation discarded README.md", None)
    if j.fixture.git("diff", "--name-only").split() != ["README.md"]:
        j.fail("README.md is no longer a working-tree change", None)
