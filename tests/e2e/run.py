#!/usr/bin/python3
"""Runs end-to-end journeys: the real vantrel binary on a private X server
and D-Bus session, driven through its accessibility tree.

  run.py --binary build/src/vantrel [--journey NAME ...] [--artifacts DIR] [--keep]
         [--preload LIBRARY] [--app-env NAME=VALUE ...]

Every journey ends the app as the desktop does (SIGTERM) unless it ended it
itself, and fails when the app ends with a status other than 0, by a signal,
or through its exit deadline. --preload and --app-env change the app's
environment (the harness's own tests make an app that hangs or crashes at quit).

Exit status: 0 all passed, 1 a journey failed, 77 the machine lacks a program
the desktop session needs (printed as SKIP with the reason). A session that is
slow to come up is waited for and tried again; if it never comes up, the
journey fails with the reason: slowness is no reason to skip.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True

from session import REPO, SCREEN, NotStarted, Session, Unavailable, group_members  # noqa: E402
from fixture import Fixture  # noqa: E402
from screenshot import Screen, xwd_to_png  # noqa: E402

SKIP = 77
SESSION_ATTEMPTS = 3
# The status the app ends with when its exit deadline fired (src/support/exitdeadline.h).
EXIT_DEADLINE_FIRED = 124
# How long what the app started in its own process group (the web engine's
# processes) may take to follow it once it has ended.
LEFT_RUNNING_BOUND = 15.0 * float(os.environ.get("VANTREL_E2E_SLOWDOWN", "1"))


# The variable that marks the processes of one start of the app.
APP_MARK = "VANTREL_E2E_APP_START"


def marked(mark):
    """The live processes, of any group or session, whose environment carries `mark`."""
    wanted = f"{APP_MARK}={mark}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                if f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X"):
                    continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if wanted not in f.read().split(b"\0"):
                    continue
        except (OSError, IndexError):
            continue
        found.append(int(entry))
    return found


def described(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        return f"{pid} ({command[:120]})"
    except OSError:
        return str(pid)


def missing_capability():
    """Why this machine cannot run a journey at all, or None."""
    import importlib.util

    for module in ("gi", "pyatspi"):
        if importlib.util.find_spec(module) is None:
            return f"the Python module {module} is not installed (scripts/install-deps.sh installs python3-pyatspi)"
    return None


class Journey:
    """What a journey function receives: the fixture, the app and the driver's steps."""

    def __init__(self, name, binary, session, fixture, artifacts):
        self.name = name
        self.binary = binary
        self.session = session
        self.fixture = fixture
        self.artifacts = artifacts
        self.app = None
        self.driver = None
        self.starts = 0
        self.cleanups = []  # run after the app has ended, before the journey's folder goes
        self._step = "start"

    def step(self, text):
        self._step = text
        print(f"  - {text}", flush=True)

    # -- the app ----------------------------------------------------------------

    def start_app(self):
        import driver as driver_module

        self.starts += 1
        log = open(os.path.join(self.fixture.root, f"app-{self.starts}.log"), "wb")
        # What the app starts inherits its environment, so this start's mark
        # finds its processes after it ended, in whatever session they are.
        mark = f"{os.getpid()}-{self.name}-{self.starts}"
        env = self.fixture.app_env(self.session)
        env[APP_MARK] = mark
        self.app = self.session.spawn([self.binary], env=env, cwd=self.fixture.home,
                                      stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        self.app.mark = mark
        self.driver = driver_module.Driver(self.app.pid, self.fail)
        self.driver.application()
        return self.driver

    def quit_app(self, timeout=20):
        """Ends the app the way the session manager would; it must save and exit cleanly."""
        if self.app is None:
            return
        if self.app.poll() is not None:
            return self.wait_for_end(timeout, "the user's quit")
        self.app.send_signal(signal.SIGTERM)
        self.wait_for_end(timeout, "SIGTERM")

    def wait_for_end(self, timeout, cause):
        """Waits for the app to end after `cause`; it must end by itself, with status 0."""
        app, self.app = self.app, None
        try:
            code = app.wait(timeout)
        except subprocess.TimeoutExpired:
            os.killpg(app.pid, signal.SIGKILL)
            app.wait()
            self.session.forget(app)
            self.fail(f"the app did not exit within {timeout} s of {cause}", None)
        self.session.forget(app)
        if code < 0:
            self.fail(f"the app was ended by {signal.Signals(-code).name} after {cause}", None)
        if code == EXIT_DEADLINE_FIRED:
            said = [line for line in self.app_log().splitlines() if "quitting did not finish" in line]
            self.fail(f"the app's exit deadline fired after {cause} (status {code}): "
                      f"{said[-1] if said else '(it said nothing)'}", None)
        if code != 0:
            self.fail(f"the app exited with status {code} after {cause}", None)
        # Its own process group (the web engine) and the sessions it gave the
        # agents, shells and git it ran all end with it.
        mark = getattr(app, "mark", None)

        def left_running():
            return sorted(set(group_members(app.pid)) | set(marked(mark) if mark else []))

        deadline = time.monotonic() + LEFT_RUNNING_BOUND
        while left_running() and time.monotonic() < deadline:
            time.sleep(0.05)
        left = left_running()
        if left:
            said = ', '.join(described(pid) for pid in left)
            # Ended here, so that nothing outlives the journey.
            for pid in left:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            self.fail(f"the app ended after {cause} but left {len(left)} of its processes running: {said}", None)

    def app_log(self, start=None):
        path = os.path.join(self.fixture.root, f"app-{start or self.starts}.log")
        if not os.path.exists(path):
            return ""
        with open(path, errors="replace") as f:
            return f.read()

    def kill_app(self):
        """Kills the app at once (a crash, the power); its agents are left to it."""
        if self.app is None:
            return
        app, self.app = self.app, None
        app.send_signal(signal.SIGKILL)
        app.wait()
        self.session.forget(app)

    # -- failing ----------------------------------------------------------------

    def screen(self):
        """What the X screen shows now."""
        return Screen(os.path.join(self.session.framebuffer, "Xvfb_screen0"))

    def screenshot(self, label):
        os.makedirs(self.artifacts, exist_ok=True)
        path = os.path.join(self.artifacts, f"{self.name}-{label}.png")
        try:
            return xwd_to_png(os.path.join(self.session.framebuffer, "Xvfb_screen0"), path)
        except Exception as error:  # a missing screenshot must not hide the failure itself
            return f"(no screenshot: {error})"

    def fail(self, message, searched):
        import driver as driver_module

        shot = self.screenshot("failure")
        tree = "(nothing searched)"
        if searched is not None:
            try:
                tree = driver_module.dump(searched)
            except Exception as error:
                tree = f"(the tree could not be read: {error})"
        raise driver_module.StepFailed(
            f"step failed: {self._step}\n{message}\nscreenshot: {shot}\naccessibility subtree searched:\n{tree}")


def start_session(root, screen, fixture, window_manager=False, monitors=None):
    """A running session, tried again while a piece of it is only slow to come up."""
    reasons = []
    for attempt in range(1, SESSION_ATTEMPTS + 1):
        session = Session(root, screen, window_manager, monitors)
        session.env.update(fixture.env())
        try:
            session.start()
            return session
        except NotStarted as reason:
            session.close()
            reasons.append(f"attempt {attempt}: {reason}")
            print(f"the desktop session did not come up ({reason}); "
                  f"{'trying again' if attempt < SESSION_ATTEMPTS else 'giving up'}", flush=True)
        except BaseException:
            session.close()
            raise
    raise NotStarted("; ".join(reasons))


def run_journey(name, function, binary, artifacts, keep, app_env=None):
    missing = missing_capability()
    if missing:
        print(f"SKIP {name}: {missing}", flush=True)
        return SKIP
    root = tempfile.mkdtemp(prefix=f"vantrel-e2e-{name}.")
    fixture = Fixture(os.path.join(root, "fixture"))
    fixture.extra_env.update(app_env or {})
    desktop = (getattr(function, "screen", SCREEN), getattr(function, "window_manager", False),
               getattr(function, "monitors", None))
    session = Session(root, *desktop)  # replaced once one has started
    journey = Journey(name, binary, session, fixture, artifacts)
    started = time.monotonic()
    try:
        try:
            session = start_session(root, desktop[0], fixture, desktop[1], desktop[2])
        except Unavailable as reason:
            print(f"SKIP {name}: {reason}", flush=True)
            return SKIP
        except NotStarted as reason:
            print(f"FAIL {name} ({time.monotonic() - started:.1f} s)\n"
                  f"the desktop session did not come up in {SESSION_ATTEMPTS} attempts: {reason}", flush=True)
            return 1
        journey.session = session
        # What this process runs (git for the fixture, the accessibility library) sees the session's environment only.
        environment = session.base_env()
        os.environ.clear()
        os.environ.update(environment)
        # The module is there (checked above): not reaching the bus is a fault, not a missing program.
        import driver  # noqa: F401  (connects to the accessibility bus now)
        fixture.build(session)
        print(f"journey {name}", flush=True)
        function(journey)
        if journey.app is not None:
            journey.step("end the app as the desktop does (SIGTERM)")
            journey.quit_app()
        print(f"PASS {name} ({time.monotonic() - started:.1f} s)", flush=True)
        return 0
    except Exception as error:
        print(f"FAIL {name} ({time.monotonic() - started:.1f} s)", flush=True)
        if error.__class__.__name__ == "StepFailed":
            print(error, flush=True)
        else:
            traceback.print_exc()
            print(f"step: {journey._step}\nscreenshot: {journey.screenshot('failure')}", flush=True)
        for index in range(1, journey.starts + 1):
            tail = journey.app_log(index)[-3000:]
            if tail.strip():
                print(f"--- app log {index} (end) ---\n{tail}", flush=True)
        return 1
    finally:
        if journey.app is not None:
            try:
                journey.app.send_signal(signal.SIGTERM)
                journey.app.wait(10)
            except Exception:
                pass
        for cleanup in reversed(journey.cleanups):
            try:
                cleanup()
            except Exception as error:
                print(f"cleanup failed: {error}", flush=True)
        session.close()
        if keep:
            print(f"kept {root}", flush=True)
        else:
            shutil.rmtree(root, ignore_errors=True)


def main():
    import glob
    import importlib

    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=os.path.join(REPO, "build", "src", "vantrel"))
    parser.add_argument("--journey", action="append", help="run only this journey (repeatable)")
    parser.add_argument("--artifacts", default=os.path.join(tempfile.gettempdir(), "vantrel-e2e-artifacts"))
    parser.add_argument("--keep", action="store_true", help="keep the journey's folder for inspection")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--preload", help="a library the app is started with (LD_PRELOAD)")
    parser.add_argument("--app-env", action="append", default=[], metavar="NAME=VALUE",
                        help="a variable the app is started with (repeatable)")
    args = parser.parse_args()
    app_env = dict(item.split("=", 1) for item in args.app_env)
    if args.preload:
        app_env["LD_PRELOAD"] = os.path.abspath(args.preload)

    # The journey files import the accessibility library: where it is missing,
    # the journeys asked for are skipped, saying why, before any of them loads.
    missing = missing_capability()
    if missing and not args.list:
        for name in args.journey or ["(every journey)"]:
            print(f"SKIP {name}: {missing}", flush=True)
        return SKIP

    import journeys

    # Each area keeps its journeys in a journeys_<area>.py of its own; importing
    # one registers its journeys in journeys.ALL.
    here = os.path.dirname(os.path.abspath(__file__))
    for path in sorted(glob.glob(os.path.join(here, "journeys_*.py"))):
        importlib.import_module(os.path.splitext(os.path.basename(path))[0])

    if args.list:
        print("\n".join(journeys.ALL))
        return 0
    names = args.journey or list(journeys.ALL)
    unknown = [n for n in names if n not in journeys.ALL]
    if unknown:
        print(f"unknown journey: {', '.join(unknown)}; known: {', '.join(journeys.ALL)}")
        return 2
    if not os.access(args.binary, os.X_OK):
        print(f"FAIL: {args.binary} is not an executable; build the vantrel target first")
        return 1
    if len(names) == 1:
        return run_journey(names[0], journeys.ALL[names[0]], os.path.abspath(args.binary), args.artifacts, args.keep,
                           app_env)
    # The accessibility library binds to one bus per process: each journey gets its own.
    results = []
    for name in names:
        command = [sys.executable, os.path.abspath(__file__), "--binary", args.binary, "--journey", name,
                   "--artifacts", args.artifacts] + (["--keep"] if args.keep else []) \
            + (["--preload", args.preload] if args.preload else []) \
            + [f"--app-env={item}" for item in args.app_env]
        results.append(subprocess.run(command).returncode)
    if any(r == 1 for r in results):
        return 1
    if any(r == SKIP for r in results):
        return SKIP
    return 0


if __name__ == "__main__":
    sys.exit(main())
