"""Journeys of the Git pane: what the keyboard does there, and what a reflex key must not do."""
import os
import re
import subprocess

from journeys import BUTTON, journey, open_pane, start_chat


def staged_names(j):
    return j.fixture.git("diff", "--cached", "--name-only").split()


def write_hook(j, name, body):
    """The project's git hook `name`, a shell script running `body`."""
    hook = os.path.join(j.fixture.project, ".git", "hooks", name)
    with open(hook, "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(hook, 0o755)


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


@journey
def git_discard_the_chosen_file(j):
    """Two names that differ only in bytes that are not UTF-8 read alike; discarding the second touches only it."""
    j.fixture.remember_project(j.fixture.project)
    project = os.fsencode(j.fixture.project)
    first = os.path.join(project, b"a\xfe.txt")
    second = os.path.join(project, b"a\xff.txt")

    def write(path, data):
        with open(path, "wb") as f:
            f.write(data)

    def read(path):
        # git restores a file by removing it and writing it anew: between the two it is not there.
        try:
            with open(path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    write(first, b"one\n")
    write(second, b"two\n")
    j.fixture.git("add", "-A")
    j.fixture.git("commit", "-q", "-m", "Two names that read alike")
    write(first, b"one edited\n")
    write(second, b"two edited\n")
    d = j.start_app()
    start_chat(j, d, "Review the two files")

    j.step("the second of the two rows shows its own diff")
    pane = open_pane(d, "Git")
    changes = d.find("list", "Changes", within=pane)
    # Each name is spelt as the Files pane spells it, its bytes that are not UTF-8 as escapes.
    d.find("list item", "a\\xFE.txt, working tree", within=changes)
    d.click(d.find("list item", "a\\xFF.txt, working tree", within=changes))
    d.wait_for_text("+two edited", within=pane)

    j.step("discarding it restores that file alone")
    d.press(d.find(BUTTON, "Discard changes", within=pane))
    # A click, as a user would: the confirmation closes on it, so its accessible may be gone before an action answers.
    d.click(d.find(BUTTON, "Discard"))
    d.wait_until("the second file to hold its committed text", lambda: read(second) == b"two\n", within=pane)
    if read(first) != b"one edited\n":
        j.fail("discarding the second file changed the first", None)


@journey
def git_hook_failure(j):
    """A pre-commit hook fails after printing 3 MB: its output is read in a view that fits the window, and the
    failure closes from the keyboard."""
    j.fixture.remember_project(j.fixture.project)
    write_hook(j, "pre-commit", "yes 'lint: src/app/main.cpp:12: style problem in this line' | head -c 3000000\n"
                                "echo 'lint: 50000 problems, commit refused'\nexit 1\n")
    j.fixture.git("add", "-A")
    head = j.fixture.git("rev-parse", "HEAD").strip()
    d = j.start_app()
    start_chat(j, d, "Commit the changes")

    j.step("Ctrl+Return commits, and the hook refuses")
    pane = open_pane(d, "Git")
    d.type_text(d.find("text", "Commit message", within=pane), "Blocked by the hook")
    d.key("Return", "ctrl")
    alert = d.find("dialog", "Git operation failed", timeout=60)

    j.step("the failure shows the start and the end of what the hook printed, within the window")
    d.wait_for_text("lint: src/app/main.cpp:12: style problem", within=alert)
    d.wait_for_text("lint: 50000 problems, commit refused", within=alert)
    d.wait_for_text(re.compile(r"\d MB left out"), within=alert)
    box = alert.queryComponent().getExtents(0)
    window = d.find("frame|filler|window", "Vantrel", depth_one=True)
    frame = window.queryComponent().getExtents(0)
    if box.height > frame.height or box.width > frame.width:
        j.fail(f"the failure is {box.width}x{box.height}, larger than its window ({frame.width}x{frame.height})", alert)
    d.find(BUTTON, "OK", within=alert)

    j.step("Escape closes it, and nothing was committed")
    d.key("Escape")
    d.gone("dialog", "Git operation failed")
    if j.fixture.git("rev-parse", "HEAD").strip() != head:
        j.fail("a commit was made although the hook refused it", None)


@journey
def git_commits_what_it_shows(j):
    """An agent stages more files while the Git pane is open: the pane lists them, and a commit from the pane holds
    exactly the files it listed."""
    j.fixture.remember_project(j.fixture.project)

    def write(name, text):
        with open(os.path.join(j.fixture.project, name), "w", encoding="utf-8") as f:
            f.write(text)

    write("notes.txt", "First notes.\n")
    write("todo.txt", "Things to do.\n")
    j.fixture.git("add", "notes.txt", "todo.txt")
    d = j.start_app()
    start_chat(j, d, "Review the staged files")

    j.step("the Git pane lists the two staged files")
    pane = open_pane(d, "Git")
    changes = d.find("list", "Changes", within=pane)
    d.find("list item", "notes.txt, staged", within=changes)
    d.find("list item", "todo.txt, staged", within=changes)
    d.find(BUTTON, "Commit 2 files", within=pane)

    j.step("an agent stages three more files, a secret among them, while the pane is open")
    write("agent-secret.env", "TOKEN=not-for-the-repository\n")
    write("helper.py", "def helper():\n    return 1\n")
    j.fixture.git("add", "-A")
    d.find("list item", "agent-secret.env, staged", within=changes)

    j.step("after a look at Files, the Git pane shows what git has staged")
    open_pane(d, "Files")
    pane = open_pane(d, "Git")
    changes = d.find("list", "Changes", within=pane)
    d.find("list item", "agent-secret.env, staged", within=changes)
    suffix = ", staged"
    shown = sorted(item.name[:-len(suffix)]
                   for item in d.find_all("list item", re.compile(re.escape(suffix) + "$"), within=changes))
    if shown != sorted(staged_names(j)):
        j.fail(f"the pane lists {shown} as staged, git has {sorted(staged_names(j))}", changes)
    d.find(BUTTON, f"Commit {len(shown)} files", within=pane)

    j.step("Ctrl+Return commits exactly the files the pane showed")
    d.type_text(d.find("text", "Commit message", within=pane), "What the pane showed")
    d.key("Return", "ctrl")
    d.wait_until("git log to show the commit",
                 lambda: j.fixture.git("log", "-1", "--format=%s").strip() == "What the pane showed", within=pane)
    committed = sorted(j.fixture.git("show", "--name-only", "--format=", "HEAD").split())
    if committed != shown:
        j.fail(f"the commit holds {committed}, the pane showed {shown}", None)


def remote_ref(remote, ref):
    """What the bare repository `remote` holds at `ref`; empty when it holds nothing there."""
    return subprocess.run(["git", "-C", remote, "rev-parse", "--verify", "--quiet", ref], capture_output=True,
                          text=True).stdout.strip()


def push_from_the_menu(d, pane):
    """Push, chosen with the keyboard from the Remote actions menu of the pane showing main."""
    d.find(BUTTON, "Branch main", within=pane)
    d.press(d.find(BUTTON, "Remote actions", within=pane))
    d.arrow_to("menu item", "Push")
    d.key("Return")


def agent(j, script):
    """A process beside the app that runs `script` in the project as an agent would, with the fixture's git setup."""
    env = dict(os.environ, **j.fixture.env(), GIT_CONFIG_NOSYSTEM="1")
    return subprocess.Popen(["bash", "-c", script], cwd=j.fixture.project, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


@journey
def git_agent_commits_beside_the_panes(j):
    """An agent writes, stages and commits every 300 ms while the Files and Git panes look at a project with many
    untracked files: none of its git commands finds the index locked by the app."""
    j.fixture.remember_project(j.fixture.project)
    bulk = os.path.join(j.fixture.project, "generated")
    os.makedirs(bulk)
    for i in range(5000):
        with open(os.path.join(bulk, f"file-{i:05}.txt"), "w", encoding="utf-8") as f:
            f.write(f"{i}\n")
    d = j.start_app()
    start_chat(j, d, "Commit as you go")

    j.step("the Files and Git panes are open on the project")
    open_pane(d, "Files")
    pane = open_pane(d, "Git")
    d.find(BUTTON, "Branch main", within=pane)

    j.step("an agent writes, stages and commits 40 times, 300 ms apart, while the user moves between the panes")
    loop = agent(j, "for i in $(seq 1 40); do echo \"step $i\" >> agent-log.txt;"
                    " out=$(git add agent-log.txt 2>&1) || echo \"FAILED git add: $out\";"
                    " out=$(git commit -q -m \"Agent step $i\" 2>&1) || echo \"FAILED git commit: $out\";"
                    " sleep 0.3; done")
    while loop.poll() is None:
        open_pane(d, "Files")
        pane = open_pane(d, "Git")
        d.press(d.find(BUTTON, "Refresh source control", within=pane))
    output = loop.communicate(timeout=60)[0]
    failures = [line for line in output.splitlines() if line.startswith("FAILED")]
    if failures:
        j.fail(f"{len(failures)} of the agent's git commands failed beside the app: {failures[:3]}", None)
    if j.fixture.git("log", "-1", "--format=%s").strip() != "Agent step 40":
        j.fail("the agent's last commit is not in the log", None)

    j.step("the Git pane follows the agent's commits")
    d.wait_until("the pane to list no change to agent-log.txt",
                 lambda: not d.find_all("list item", re.compile(r"^agent-log\.txt, "), within=pane), within=pane)


@journey
def git_agent_stages_during_the_hook(j):
    """A pre-commit hook runs for a while, as linters do; an agent stages a secret meanwhile. The commit holds what a
    plain git commit would (what is staged when the hook ends), and the notice names what joined it meanwhile."""
    j.fixture.remember_project(j.fixture.project)
    started = os.path.join(j.fixture.root, "hook-started")
    go = os.path.join(j.fixture.root, "hook-go")
    write_hook(j, "pre-commit", f"touch '{started}'\ni=0\n"
                                f"while [ ! -e '{go}' ] && [ $i -lt 80 ]; do sleep 0.05; i=$((i+1)); done\n")
    with open(os.path.join(j.fixture.project, "README.md"), "w", encoding="utf-8") as f:
        f.write("# Journey app\n\nNow with notes.\n")
    j.fixture.git("add", "README.md")
    d = j.start_app()
    start_chat(j, d, "Commit the readme")

    j.step("the Git pane lists README.md alone as staged")
    pane = open_pane(d, "Git")
    changes = d.find("list", "Changes", within=pane)
    d.find("list item", "README.md, staged", within=changes)
    d.find(BUTTON, "Commit 1 file", within=pane)

    j.step("Ctrl+Return commits; while the hook runs, an agent writes a secret and stages everything")
    d.type_text(d.find("text", "Commit message", within=pane), "Readme notes")
    d.key("Return", "ctrl")
    d.wait_until("the pre-commit hook to start", lambda: os.path.exists(started), within=pane)
    adder = agent(j, "echo 'TOKEN=not-for-the-repository' > agent-secret.env && git add -A")
    if adder.wait(timeout=30) != 0:
        j.fail(f"the agent's git add failed beside the commit: {adder.communicate()[0]}", None)
    open(go, "w", encoding="utf-8").close()

    j.step("the commit holds what plain git commits, and the notice names the secret that joined it")
    d.wait_until("git log to show the commit",
                 lambda: j.fixture.git("log", "-1", "--format=%s").strip() == "Readme notes", within=pane)
    committed = j.fixture.git("show", "--name-only", "--format=", "HEAD").split()
    # The agent's "git add -A" also staged the fixture's changed CHANGELOG.md.
    if sorted(committed) != ["CHANGELOG.md", "README.md", "agent-secret.env"]:
        j.fail(f"the commit holds {committed}, not what was staged when the hook ended", None)
    d.wait_for_text(re.compile(r"staged while it ran.*agent-secret\.env"), within=pane)


@journey
def git_hook_stages_and_refuses_then_commit_again(j):
    """A pre-commit hook regenerates generated.txt from the staged source, stages it and refuses: "commit again".
    The pane shows the refusal and the hook's staging, as plain git leaves it; committing again commits the
    regenerated file."""
    j.fixture.remember_project(j.fixture.project)

    def write(name, text):
        with open(os.path.join(j.fixture.project, name), "w", encoding="utf-8") as f:
            f.write(text)

    write("src.txt", "A\n")
    write("generated.txt", "A\n")
    j.fixture.git("add", "src.txt", "generated.txt")
    j.fixture.git("commit", "-q", "-m", "Source and its generated file")
    write("src.txt", "B\n")
    j.fixture.git("add", "src.txt")
    write_hook(j, "pre-commit", "git show :src.txt > generated.txt\n"
                                "if ! git diff --quiet -- generated.txt; then\n"
                                "  git add generated.txt; echo 'generated.txt was stale: commit again'; exit 1\nfi\n")
    d = j.start_app()
    start_chat(j, d, "Commit the source")

    j.step("Ctrl+Return commits src.txt; the hook stages generated.txt and refuses")
    pane = open_pane(d, "Git")
    changes = d.find("list", "Changes", within=pane)
    d.find("list item", "src.txt, staged", within=changes)
    d.type_text(d.find("text", "Commit message", within=pane), "Source B")
    d.key("Return", "ctrl")
    alert = d.find("dialog", "Git operation failed", timeout=60)
    d.wait_for_text("generated.txt was stale: commit again", within=alert)
    d.key("Escape")
    d.gone("dialog", "Git operation failed")

    j.step("generated.txt stays staged, as plain git leaves it, and the pane lists it")
    status = j.fixture.git("status", "--porcelain=v1", "--", "generated.txt").splitlines()
    if status != ["M  generated.txt"]:
        j.fail(f"git status shows {status} for generated.txt after the refusal; plain git leaves 'M  generated.txt'",
               None)
    d.find("list item", "generated.txt, staged", within=changes)
    d.find(BUTTON, "Commit 2 files", within=pane)

    j.step("Commit again commits the source and the regenerated file")
    d.press(d.find(BUTTON, "Commit 2 files", within=pane))
    d.wait_until("git log to show the commit",
                 lambda: j.fixture.git("log", "-1", "--format=%s").strip() == "Source B", within=pane)
    if j.fixture.git("show", "HEAD:generated.txt") != "B\n":
        j.fail("the commit holds a stale generated.txt; plain git's holds B", None)
    left = j.fixture.git("status", "--porcelain=v1", "--", "src.txt", "generated.txt").splitlines()
    if left:
        j.fail(f"git status shows {left} after the second commit; plain git leaves both clean", None)


@journey
def git_agent_switches_the_branch(j):
    """Space stages a file, and 0.15 s later an agent switches to a new branch: the pane follows it and shows the
    branch the next commit goes to."""
    j.fixture.remember_project(j.fixture.project)
    d = j.start_app()
    start_chat(j, d, "Stage the changelog")

    j.step("the Git pane shows branch main")
    pane = open_pane(d, "Git")
    d.find(BUTTON, "Branch main", within=pane)
    changes = d.find("list", "Changes", within=pane)
    d.find("list item", "CHANGELOG.md, working tree", within=changes)
    d.focus(changes)
    d.arrow_to("list item", "CHANGELOG.md, working tree")

    j.step("Space stages CHANGELOG.md while an agent switches to agent-branch")
    switch = agent(j, "sleep 0.15; git switch -q -c agent-branch")
    d.key("space")
    if switch.wait(timeout=30) != 0:
        j.fail(f"the agent could not switch the branch: {switch.communicate()[0]}", None)
    d.wait_until("git to list CHANGELOG.md as staged", lambda: staged_names(j) == ["CHANGELOG.md"], within=pane)

    j.step("the pane shows the branch the agent switched to")
    d.find(BUTTON, "Branch agent-branch", within=pane)
    d.find("list item", re.compile(r"^CHANGELOG\.md, (staged|index)"), within=changes)


@journey
def git_hook_stages_and_push_after_a_switch(j):
    """A pre-commit hook stages a VERSION file: after Ctrl+Return git's index holds it as committed, as after a plain
    git commit. Then an agent switches to a branch that tracks the remote and commits there just as Push is chosen:
    Push sends main, the branch the pane showed, when HEAD is still on it; when HEAD moved after the listing it
    sends nothing and says where HEAD is now; when the pane had already listed dev it pushes dev as listed. Whatever
    reached the remote, the pane's notice names it."""
    j.fixture.remember_project(j.fixture.project)
    origin = os.path.join(j.fixture.root, "origin.git")
    subprocess.run(["git", "init", "-q", "--bare", "-b", "main", origin], check=True, capture_output=True)
    j.fixture.git("remote", "add", "origin", origin)
    j.fixture.git("push", "-q", "-u", "origin", "main")
    j.fixture.git("branch", "dev")
    j.fixture.git("push", "-q", "-u", "origin", "dev")
    write_hook(j, "pre-commit", "echo 1.2.0 > VERSION\ngit add VERSION\n")
    j.fixture.git("add", "CHANGELOG.md")
    d = j.start_app()
    start_chat(j, d, "Commit and push the changelog")

    j.step("Ctrl+Return commits CHANGELOG.md; the hook adds VERSION to the commit")
    pane = open_pane(d, "Git")
    changes = d.find("list", "Changes", within=pane)
    d.find("list item", "CHANGELOG.md, staged", within=changes)
    d.type_text(d.find("text", "Commit message", within=pane), "Changelog and version")
    d.key("Return", "ctrl")
    d.wait_until("git log to show the commit",
                 lambda: j.fixture.git("log", "-1", "--format=%s").strip() == "Changelog and version", within=pane)
    committed = sorted(j.fixture.git("show", "--name-only", "--format=", "HEAD").split())
    if committed != ["CHANGELOG.md", "VERSION"]:
        j.fail(f"the commit holds {committed}, not CHANGELOG.md and the hook's VERSION", None)

    j.step("git's index holds VERSION as committed: nothing left to commit, as after a plain git commit")
    # HEAD moves before the index is written, with plain git as with the pane: the index is read once the
    # pane has finished the commit and listed what is left.
    d.find(BUTTON, "Branch main", within=pane)
    d.wait_until("the pane to list no change",
                 lambda: not d.find_all("list item", re.compile(r", (staged|working tree)$"), within=changes),
                 within=pane)
    status = j.fixture.git("status", "--porcelain=v1", "--untracked-files=all").splitlines()
    if status:
        j.fail(f"git status after the pane's commit shows {status}; a plain git commit leaves it clean", None)
    shown = j.fixture.git("rev-parse", "main").strip()

    j.step("Push from the Remote actions menu just as an agent switches to dev and commits there")
    def remote(ref):
        return remote_ref(origin, ref)

    main_before = remote("main")
    dev_before = remote("dev")
    d.press(d.find(BUTTON, "Remote actions", within=pane))
    d.arrow_to("menu item", "Push")
    switch = agent(j, "git switch -q dev && echo agent > agent.txt && git add agent.txt"
                      " && git commit -q -m 'Agent work on dev'")
    d.key("Return")
    if switch.wait(timeout=30) != 0:
        j.fail(f"the agent could not switch and commit: {switch.communicate()[0]}", None)

    def outcome():
        if d.find_all("dialog", "Git operation failed"):
            return "refused"
        if d.find_all(".*", re.compile(r"^Pushed the branch\."), within=pane):
            return "pushed"
        return None
    if d.wait_until("Push to end", outcome, within=pane) == "refused":
        alert = d.find("dialog", "Git operation failed")
        d.wait_for_text("HEAD is now on dev, not on main as shown, so nothing was pushed", within=alert)
        if remote("main") != main_before or remote("dev") != dev_before:
            j.fail("Push sent a branch after refusing", alert)
        return
    if remote("main") != main_before:
        if remote("main") != shown:
            j.fail("Push sent main at a commit the pane never showed", pane)
        d.wait_for_text("main -> main", within=pane)
    if remote("dev") != dev_before:
        d.wait_for_text("dev -> dev", within=pane)


@journey
def git_push_in_a_fork_workflow(j):
    """main tracks origin/main and the user pushes to a fork (remote.pushDefault=fork), as plain git push does:
    Push from the Remote actions menu sends the commit to the fork, and origin stays as it was."""
    j.fixture.remember_project(j.fixture.project)
    remotes = {}
    for name in ("origin", "fork"):
        remotes[name] = os.path.join(j.fixture.root, name + ".git")
        subprocess.run(["git", "init", "-q", "--bare", "-b", "main", remotes[name]], check=True, capture_output=True)
        j.fixture.git("remote", "add", name, remotes[name])
        j.fixture.git("push", "-q", name, "main")
    j.fixture.git("fetch", "-q", "--all")
    j.fixture.git("branch", "-q", "-u", "origin/main")
    j.fixture.git("config", "remote.pushDefault", "fork")
    j.fixture.git("add", "CHANGELOG.md")
    j.fixture.git("commit", "-q", "-m", "Changelog for review")
    shown = j.fixture.git("rev-parse", "main").strip()

    def remote_main(name):
        return remote_ref(remotes[name], "main")

    origin_before = remote_main("origin")
    d = j.start_app()
    start_chat(j, d, "Push the changelog for review")

    j.step("Push from the Remote actions menu sends main to the fork")
    pane = open_pane(d, "Git")
    push_from_the_menu(d, pane)
    d.wait_until("the fork's main to hold the commit", lambda: remote_main("fork") == shown, within=pane)
    d.wait_for_text("Pushed the branch.", within=pane)

    j.step("origin still holds what it held: plain git push would not have sent it there")
    if remote_main("origin") != origin_before:
        j.fail("Push sent the commit to origin, the upstream's remote, not to the fork plain git pushes to", None)


@journey
def git_push_to_a_review_server(j):
    """origin is a review server: remote.origin.push is HEAD:refs/for/main, as its guide tells the user to set.
    Push from the Remote actions menu does what plain git push does there: it creates refs/for/main on the server,
    and the notice names that ref."""
    j.fixture.remember_project(j.fixture.project)
    origin = os.path.join(j.fixture.root, "review.git")
    subprocess.run(["git", "init", "-q", "--bare", "-b", "main", origin], check=True, capture_output=True)
    j.fixture.git("remote", "add", "origin", origin)
    j.fixture.git("push", "-q", "-u", "origin", "main")
    j.fixture.git("config", "remote.origin.push", "HEAD:refs/for/main")
    j.fixture.git("add", "CHANGELOG.md")
    j.fixture.git("commit", "-q", "-m", "Changelog for review")
    shown = j.fixture.git("rev-parse", "main").strip()

    def remote(ref):
        return remote_ref(origin, ref)

    main_before = remote("refs/heads/main")
    d = j.start_app()
    start_chat(j, d, "Send the changelog for review")

    j.step("Push from the Remote actions menu creates refs/for/main on the review server")
    pane = open_pane(d, "Git")
    push_from_the_menu(d, pane)
    d.wait_until("the review server's refs/for/main to hold the commit", lambda: remote("refs/for/main") == shown,
                 within=pane)

    j.step("the notice names the ref git created, and the server's main stays as it was")
    d.wait_for_text("Pushed the branch.", within=pane)
    d.wait_for_text("HEAD -> refs/for/main (new reference)", within=pane)
    if remote("refs/heads/main") != main_before:
        j.fail("Push moved the review server's main; plain git push sends only refs/for/main there", pane)
