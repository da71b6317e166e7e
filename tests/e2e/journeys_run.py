"""The Run pane: build the fake iOS project, run it on the fake simulator, stop it."""
import json
import os
import re

from journeys import BUTTON, journey, open_pane, start_chat


def tool_calls(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line)["argv"] for line in f if line.strip()]


@journey
def run_pane(j):
    os.makedirs(os.path.join(j.fixture.project, "Demo.xcodeproj"), exist_ok=True)
    log = os.path.join(j.fixture.root, "xcode-tools.log")
    # The build prints in colour, as it does under a terminal-aware setup.
    j.fixture.extra_env.update({"FAKE_XCODE_LOG": log, "FAKE_XCODE_SCENARIO": "coloured"})
    j.fixture.remember_project(j.fixture.project)
    d = j.start_app()
    j.step("a chat in the fixture project")
    start_chat(j, d, "Build the app")

    j.step("the Run pane finds the project, its schemes and the simulators")
    pane = open_pane(d, "Run")
    d.wait_for_text("Phase: Ready", within=pane)

    j.step('"Build and run" builds, installs and launches the app')
    d.press(d.find(BUTTON, "Build and run", within=pane))
    d.wait_for_text("Phase: Running", within=pane)
    console = d.find("text", "Build output", within=pane)
    d.wait_for_text("App launched: com.example.Demo", within=console)
    d.wait_for_text(re.compile(r"(?m)^error: x$"), within=console)
    calls = tool_calls(log)
    if not any(argv[-1:] == ["build"] for argv in calls) or not any("launch" in argv for argv in calls):
        j.fail(f"the tools were not asked to build and launch: {calls}", pane)

    j.step('"Stop" ends the app')
    d.press(d.find(BUTTON, "Stop", within=pane))
    d.wait_for_text("Phase: Stopped", within=pane)
    d.wait_for_text("App stopped.", within=console)
    if not any(argv[:2] == ["simctl", "terminate"] for argv in tool_calls(log)):
        j.fail("the simulator was not asked to terminate the app", pane)
