#!/usr/bin/python3
"""Checks the test harness itself: a journey is skipped only where the machine
lacks a program, never because its session was slow to come up; a suite in
which a test function was skipped is reported as skipped, not as passed; and
every suite and journey runs in an environment of its own, whatever the
caller's."""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True

# What a caller's shell may carry that must not reach a suite.
HOSTILE = {
    "GIT_AUTHOR_NAME": "Intruder", "GIT_AUTHOR_EMAIL": "intruder@example.invalid",
    "GIT_COMMITTER_NAME": "Intruder", "GIT_COMMITTER_EMAIL": "intruder@example.invalid",
    "EMAIL": "intruder@example.invalid", "GIT_CONFIG_COUNT": "1", "GIT_CONFIG_KEY_0": "user.name",
    "GIT_CONFIG_VALUE_0": "Intruder", "GIT_CONFIG_GLOBAL": "/nonexistent/intruder.gitconfig",
    "LANGUAGE": "de", "LC_TIME": "de_DE.UTF-8", "LC_MESSAGES": "de_DE.UTF-8", "LANG": "de_DE.UTF-8",
    "TZ": "America/New_York", "XDG_RUNTIME_DIR": "/tmp/intruder-runtime", "XDG_DATA_DIRS": "/opt/intruder",
    "XDG_CURRENT_DESKTOP": "Intruder", "XDG_CONFIG_DIRS": "/opt/intruder/xdg", "QT_SCALE_FACTOR": "3",
    "QT_STYLE_OVERRIDE": "intruder", "DISPLAY": ":99",
}


def environment_of(text):
    return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)


class Harness(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="vantrel-harness.")
        self.addCleanup(shutil.rmtree, self.scratch, True)

    def fake(self, folder, name, text):
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)
        return path

    def check_own_environment(self, env, folders_seen):
        for name, value in HOSTILE.items():
            self.assertNotEqual(env.get(name), value, name)
        self.assertNotIn("Intruder", "".join(env.values()))
        self.assertEqual(env["TZ"], "Europe/Berlin")
        self.assertEqual(env["LC_ALL"], "C.UTF-8")
        for name in ("HOME", "XDG_RUNTIME_DIR", "TMPDIR", "XDG_CONFIG_HOME"):
            if name in env:
                self.assertNotIn(env[name], folders_seen, f"{name} is shared")
                folders_seen.add(env[name])

    def test_each_suite_runs_in_an_environment_of_its_own(self):
        caller = dict(os.environ, **HOSTILE)
        seen = set()
        for run in range(2):
            result = subprocess.run([os.path.join(TESTS, "run-one.sh"), "/usr/bin/env"], env=caller,
                                    capture_output=True, text=True, timeout=60)
            self.assertEqual(result.returncode, 0, result.stderr)
            env = environment_of(result.stdout)
            self.check_own_environment(env, seen)
            self.assertIn("XDG_RUNTIME_DIR", env)
            self.assertIn("TMPDIR", env)
        # Git, run inside a suite, knows no identity but the one a test gives it.
        result = subprocess.run([os.path.join(TESTS, "run-one.sh"), "/usr/bin/git", "var", "GIT_COMMITTER_IDENT"],
                                env=caller, capture_output=True, text=True, timeout=60)
        self.assertNotIn("Intruder", result.stdout + result.stderr)

    # QtTest ends with 0 when a function was skipped; CTest must see the skip
    # (77, its SKIP_RETURN_CODE for every suite), with the reason in the output.
    def test_a_suite_with_a_skipped_function_is_reported_as_skipped(self):
        suite = os.environ.get("VANTREL_SKIPPING_SUITE")
        self.assertTrue(suite and os.access(suite, os.X_OK),
                        "VANTREL_SKIPPING_SUITE names no program (ctest sets it to tests/harness/skippingsuite)")
        cases = [
            # name, environment, exit status, words in the output
            ("every function passes", {}, 0, ["Totals: 6 passed, 0 failed, 0 skipped"]),
            ("a data row skips", {"VANTREL_FIXTURE_SKIP": "row"}, 77,
             ["SKIP", "this row lacks a capability", "1 skipped"]),
            ("the whole suite skips", {"VANTREL_FIXTURE_SKIP": "suite"}, 77,
             ["SKIP", "the whole suite lacks a capability"]),
            # A failure stays a failure, whatever else was skipped.
            ("a function fails beside a skip", {"VANTREL_FIXTURE_SKIP": "row", "VANTREL_FIXTURE_FAIL": "1"}, 1,
             ["FAIL!", "1 failed"]),
        ]
        for name, extra, status, words in cases:
            with self.subTest(name):
                env = dict(os.environ, **extra)
                result = subprocess.run([os.path.join(TESTS, "run-one.sh"), suite], env=env, capture_output=True,
                                        text=True, timeout=60)
                output = result.stdout + result.stderr
                self.assertEqual(result.returncode, status, output)
                for word in words:
                    self.assertIn(word, output)
        # A program that ends with 77 by itself has not skipped anything.
        result = subprocess.run([os.path.join(TESTS, "run-one.sh"), "/bin/sh", "-c", "exit 77"],
                                capture_output=True, text=True, timeout=60)
        self.assertNotIn(result.returncode, (0, 77), result.stdout + result.stderr)

    def test_each_journey_runs_in_an_environment_of_its_own(self):
        from session import Session

        saved = dict(os.environ)
        self.addCleanup(lambda: (os.environ.clear(), os.environ.update(saved)))
        os.environ.update(HOSTILE)
        seen = set()
        self.check_own_environment(Session(self.scratch).base_env(), seen)

    # A journey is skipped where a program is missing, and fails, saying why,
    # where the session only does not come up.
    def test_a_journey_skips_only_for_what_the_machine_lacks(self):
        journey = subprocess.run([sys.executable, os.path.join(HERE, "run.py"), "--list"], capture_output=True,
                                 text=True, check=True).stdout.split()[0]
        # Without its site folders python3 finds no pyatspi, as one without the package.
        bare = self.fake(self.scratch, "python3-without-pyatspi", '#!/bin/sh\nexec /usr/bin/python3 -S "$@"\n')
        cases = [
            # name, python, fake Xvfb (None: none on PATH), accessibility launcher, exit status, words in the output
            ("no Xvfb", sys.executable, None, None, 77, ["SKIP", "Xvfb is not installed"]),
            ("no accessibility bus launcher", sys.executable, "exec sleep 600\n", "/nonexistent/at-spi-bus-launcher",
             77, ["SKIP", "at-spi-bus-launcher is missing"]),
            ("no pyatspi for this python3", bare, "exec sleep 600\n", None, 77,
             [f"SKIP {journey}", "is not installed (scripts/install-deps.sh installs python3-pyatspi)"]),
            ("Xvfb too slow to give its display", sys.executable, "exec sleep 600\n", None, 1,
             ["FAIL", "did not come up in 3 attempts", "did not give its display", "attempt 3"]),
            ("Xvfb ends at once", sys.executable, "echo 'Fatal server error: no screens' >&2\nexit 1\n", None, 1,
             ["FAIL", "Fatal server error: no screens"]),
        ]
        for name, python, xvfb, launcher, status, words in cases:
            with self.subTest(name):
                bin_folder = os.path.join(self.scratch, name.replace(" ", "-"))
                os.makedirs(bin_folder)
                env = dict(os.environ, VANTREL_E2E_START_TIMEOUT="2")
                if xvfb is None:
                    env["PATH"] = bin_folder
                else:
                    self.fake(bin_folder, "Xvfb", "#!/bin/sh\n" + xvfb)
                    env["PATH"] = bin_folder + os.pathsep + "/usr/bin:/bin"
                if launcher:
                    env["VANTREL_E2E_A11Y_LAUNCHER"] = launcher
                result = subprocess.run([python, os.path.join(HERE, "run.py"), "--binary", "/bin/true",
                                         "--journey", journey, "--artifacts", os.path.join(self.scratch, "artifacts")],
                                        env=env, capture_output=True, text=True, timeout=120)
                output = result.stdout + result.stderr
                self.assertEqual(result.returncode, status, output)
                self.assertNotIn("Traceback", output)
                for word in words:
                    self.assertIn(word, output)

    # A journey sees a crash, a hang or a process left running at quit,
    # however the app was ended: by the user (Ctrl+W without a tray) or by the
    # harness's SIGTERM at the end.
    def test_a_crash_or_a_hang_at_quit_fails_the_journey(self):
        shim = os.environ.get("VANTREL_E2E_QUITFAULT_SHIM", "")
        binary = os.environ.get("VANTREL_BINARY", "")
        self.assertTrue(os.path.exists(shim), "VANTREL_E2E_QUITFAULT_SHIM names no library (ctest sets it)")
        self.assertTrue(os.access(binary, os.X_OK), "VANTREL_BINARY names no program (ctest sets it)")
        cases = [
            # name, fault, journey, exit status, words in the output
            ("the end hangs after the user's quit", "hang", "close-by-keyboard", 1,
             ["FAIL close-by-keyboard", "exit deadline fired after the user's quit (status 124)",
              "quitting did not finish within"]),
            ("the end crashes after SIGTERM", "crash", "palette-keyboard", 1,
             ["FAIL palette-keyboard", "ended by SIGSEGV after SIGTERM", "end the app as the desktop does"]),
            ("the end leaves a child of the app running", "child", "palette-keyboard", 1,
             ["FAIL palette-keyboard", "ended after SIGTERM but left 1 of its processes running"]),
            ("the end leaves a child running in a session of its own", "orphan", "palette-keyboard", 1,
             ["FAIL palette-keyboard", "ended after SIGTERM but left 1 of its processes running"]),
            ("a clean end passes", "none", "palette-keyboard", 0, ["PASS palette-keyboard"]),
        ]
        for name, fault, journey, status, words in cases:
            with self.subTest(name):
                result = subprocess.run([sys.executable, os.path.join(HERE, "run.py"), "--binary", binary,
                                         "--journey", journey, "--artifacts", os.path.join(self.scratch, "artifacts"),
                                         "--preload", shim, f"--app-env=VANTREL_E2E_QUIT_FAULT={fault}"],
                                        capture_output=True, text=True, timeout=600)
                output = result.stdout + result.stderr
                if result.returncode == 77:
                    self.skipTest(output)
                self.assertEqual(result.returncode, status, output)
                for word in words:
                    self.assertIn(word, output)

    # The journeys are listed when the build is configured; a list that cannot
    # be made stops the configure instead of leaving them out.
    def test_journeys_that_cannot_be_listed_stop_the_configure(self):
        e2e = os.path.join(self.scratch, "e2e")
        shutil.copytree(HERE, e2e, ignore=shutil.ignore_patterns("__pycache__", "shims"))
        broken = os.path.join(self.scratch, "broken")
        shutil.copytree(e2e, broken)
        with open(os.path.join(broken, "journeys_zz_slip.py"), "w") as f:
            f.write("import no_such_module_in_a_journey\n")
        # Without its site folders python3 finds no pyatspi, as one without the package.
        bare = self.fake(self.scratch, "python3-without-pyatspi", '#!/bin/sh\nexec /usr/bin/python3 -S "$@"\n')
        script = os.path.join(self.scratch, "list.cmake")
        with open(script, "w") as f:
            f.write(f'include("{HERE}/journeys.cmake")\n'
                    'vantrel_list_journeys(${PYTHON} ${E2E} found)\n'
                    'list(LENGTH found count)\n'
                    'message(STATUS "listed ${count} journeys")\n')
        cases = [
            # name, python, journeys folder, listed, words in the output
            ("every journey file imports", "/usr/bin/python3", e2e, True, ["listed"]),
            ("one journey file fails to import", "/usr/bin/python3", broken, False,
             ["could not be listed", "no_such_module_in_a_journey"]),
            ("a python3 without pyatspi", bare, e2e, False, ["could not be listed", "pyatspi"]),
        ]
        for name, python, folder, listed, words in cases:
            with self.subTest(name):
                result = subprocess.run(["cmake", f"-DPYTHON={python}", f"-DE2E={folder}", "-P", script],
                                        capture_output=True, text=True, timeout=120)
                output = result.stdout + result.stderr
                self.assertEqual(result.returncode == 0, listed, output)
                for word in words:
                    self.assertIn(word, output)
                if listed:
                    count = int(output.split("listed ")[1].split()[0])
                    self.assertGreater(count, 30, output)

    # scripts/test.sh, run on a build folder of one test: a filter that
    # matches nothing fails the run.
    def test_a_run_that_runs_no_test_fails(self):
        top = os.path.join(self.scratch, "top")
        scripts = os.path.join(top, "scripts")
        os.makedirs(scripts)
        shutil.copy(os.path.join(os.path.dirname(TESTS), "scripts", "test.sh"), scripts)
        for stub in ("install-deps.sh", "build.sh", "unlock-keyring.sh"):
            self.fake(scripts, stub, "#!/bin/sh\nexit 0\n")
        build = os.path.join(top, "build")
        os.makedirs(build)
        with open(os.path.join(build, "CTestTestfile.cmake"), "w") as f:
            f.write('add_test([=[tst_tokenformatter]=] "/bin/true")\n')
        cases = [
            # name, ctest arguments, passes, words in the output
            ("the filter matches a test", ["-R", "^tst_tokenformatter$"], True, ["100% tests passed", "tst_tokenformatter"]),
            ("the filter matches nothing", ["-R", "^tst_tokenformatt$"], False, ["No tests were found"]),
        ]
        for name, arguments, passes, words in cases:
            with self.subTest(name):
                env = dict(os.environ, VANTREL_BUILD_DIR=build, TMPDIR=self.scratch)
                result = subprocess.run([os.path.join(scripts, "test.sh")] + arguments, env=env,
                                        capture_output=True, text=True, timeout=120)
                output = result.stdout + result.stderr
                self.assertEqual(result.returncode == 0, passes, output)
                for word in words:
                    self.assertIn(word, output)

    # The gallery's scenes write names that are not UTF-8 and folders without
    # write permission; it leaves nothing of them behind.
    def test_the_gallery_leaves_no_fixtures_behind(self):
        gallery = os.environ.get("VANTREL_GALLERY")
        if not gallery:
            self.skipTest("this build has no gallery (VANTREL_BUILD_GALLERY is off)")
        self.assertTrue(os.access(gallery, os.X_OK), f"{gallery} is not a program")
        script = '"$0" --only files-names,files-readonly --out "$TMPDIR/pictures" >/dev/null && ls -A "$TMPDIR"'
        result = subprocess.run([os.path.join(TESTS, "run-one.sh"), "/bin/sh", "-c", script, gallery],
                                capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.split(), ["pictures"], result.stdout + result.stderr)


    # A run on the fixture home (scripts/screenshots.sh, the benchmarks) keeps
    # its runtime files in that home: without a runtime folder of its own Qt
    # would make one in the temporary folder and leave it there.
    def test_the_fixture_home_has_a_runtime_folder_of_its_own(self):
        scripts = os.path.join(os.path.dirname(TESTS), "scripts")
        root = os.path.join(self.scratch, "fixture")
        temp = os.path.join(self.scratch, "tmp")
        os.makedirs(temp)
        env = {k: v for k, v in os.environ.items() if k != "XDG_RUNTIME_DIR"}
        env["TMPDIR"] = temp
        script = '"$0" "$1" 0 0 >/dev/null && . "$1/env" && printf "%s" "${XDG_RUNTIME_DIR:-}"'
        result = subprocess.run(["/bin/bash", "-c", script, os.path.join(scripts, "fixture-home.sh"), root],
                                env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        runtime = result.stdout
        self.assertTrue(runtime.startswith(root + "/"), runtime)
        self.assertTrue(os.path.isdir(runtime), runtime)
        self.assertEqual(os.stat(runtime).st_mode & 0o777, 0o700)
        self.assertEqual(os.listdir(temp), [])

    # The keyring, unlocked for test.sh's session and for each journey's, leaves
    # no socket behind under a deep temporary folder (a socket's path is cut
    # at 107 bytes, which puts it outside the folder that is removed), and
    # still keeps secrets.
    def test_the_keyring_leaves_no_socket_under_a_deep_folder(self):
        for tool in ("dbus-run-session", "gnome-keyring-daemon", "secret-tool"):
            if not shutil.which(tool):
                self.skipTest(f"{tool} is not installed (scripts/install-deps.sh installs it)")
        script = os.path.join(os.path.dirname(TESTS), "scripts", "unlock-keyring.sh")
        for name, depth in (("a short runtime folder", 1), ("a deep runtime folder", 4)):
            with self.subTest(name):
                top = os.path.join(self.scratch, name.replace(" ", "-"))
                runtime = os.path.join(top, *["a-folder-name-of-forty-characters-------"] * depth, "runtime")
                os.makedirs(runtime, mode=0o700)
                env = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=os.path.join(top, "home"))
                env.pop("DBUS_SESSION_BUS_ADDRESS", None)
                command = f'"{script}" && printf kept | secret-tool store --label=probe probe {depth} ' \
                          f'&& secret-tool lookup probe {depth}'
                result = subprocess.run(["dbus-run-session", "--", "/bin/bash", "-c", command], env=env,
                                        capture_output=True, text=True, timeout=120)
                self.assertEqual(result.stdout, "kept", result.stdout + result.stderr)
                shutil.rmtree(runtime)
                sockets = [os.path.join(folder, entry) for folder, dirs, files in os.walk(top)
                           for entry in dirs + files if stat.S_ISSOCK(os.lstat(os.path.join(folder, entry)).st_mode)]
                self.assertEqual(sockets, [])

    # What the app starts (the web engine's processes) may outlive it in its
    # process group and go on writing in the journey's folder: the session
    # ends the whole group, whether the app ended by itself, was ended by the
    # journey (and forgotten) or is still running when the session closes.
    def test_a_session_ends_what_its_processes_left_running(self):
        from session import Session, group_members
        for how in ("leader ended by itself", "leader ended and forgotten", "leader still running"):
            with self.subTest(how):
                session = Session(self.scratch)
                marker = os.path.join(self.scratch, f"written-{len(how)}")
                writer = f'(trap "" TERM; while :; do echo x >> "{marker}"; sleep 0.05; done) &'
                leader = "exit 0" if how != "leader still running" else "exec sleep 600"
                process = session.spawn(["/bin/sh", "-c", f"{writer} {leader}"], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                deadline = time.monotonic() + 60
                while not os.path.exists(marker) and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertTrue(os.path.exists(marker), "the writer never started")
                if how != "leader still running":
                    process.wait(60)
                if how == "leader ended and forgotten":
                    session.forget(process)
                session.close()
                self.assertEqual(group_members(process.pid), [])

if __name__ == "__main__":
    unittest.main(verbosity=2)
