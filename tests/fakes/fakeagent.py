"""Shared parts of the fake agent programs used by the tests.

Environment switches:
  VANTREL_FAKE_LOG      file that receives one JSON line per argv and stdin line
  VANTREL_FAKE_MODE     fail | silent | hang | exit-after-turn | initialize |
                        unknown-control | permission | permission-withdrawn | background-task |
                        idle-notification | resume-notification | narration | narration-lines |
                        subagent | background-subagent | background-subagent-next-turn (claude) |
                        error-result | turn-failed | plain | notices | file-changes | archived |
                        giant-answer (zevev) |
                        top-level (agent: the older line form) | stretches | refused (agent) |
                        stream (claude: a long answer, a word every 0.1 s) |
                        question | question-twice | question-during-approval | plan |
                        question-then-plan (claude: the agent's questions and plans)
  VANTREL_FAKE_PIDS     file that receives "<pid> <grandchild pid>" in hang mode
  VANTREL_FAKE_VERSION  ok (default) | fail | hang: how "--version" behaves
  VANTREL_FAKE_HANG_ON  claude only: hang on a prompt that contains this text
"""
import json
import os
import select
import signal
import subprocess
import sys
import time


def mode():
    return os.environ.get("VANTREL_FAKE_MODE", "")


def log(record):
    path = os.environ.get("VANTREL_FAKE_LOG")
    if path:
        with open(path, "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")


def out(record):
    sys.stdout.write(json.dumps(record) + "\n")
    sys.stdout.flush()


def handle_version():
    if len(sys.argv) > 1 and sys.argv[1] == "--version":
        how = os.environ.get("VANTREL_FAKE_VERSION", "ok")
        if how == "hang":
            time.sleep(600)
        if how == "fail":
            sys.exit(2)
        print("1.0.0 (fake)")
        sys.exit(0)


def start():
    handle_version()
    log({"argv": sys.argv[1:], "cwd": os.getcwd(), "pid": os.getpid()})
    if mode() == "fail":
        sys.stderr.write("starting up\nerror: not logged in\nrun the login command first\n")
        sys.stderr.flush()
        sys.exit(3)
    if mode() == "silent":
        sys.exit(0)
    if mode() == "plain":
        # Words instead of JSON lines, then success, as a program does that
        # will not go on (Cursor's agent in a folder it does not trust).
        sys.stdout.write("Cannot go on here.\n\nAsk again with the folder trusted.\n")
        sys.exit(0)


def prompt_after_separator():
    args = sys.argv[1:]
    if "--" in args:
        rest = args[args.index("--") + 1:]
        return rest[0] if rest else ""
    return None


def option_value(name):
    args = sys.argv[1:]
    if "--" in args:
        args = args[:args.index("--")]
    if name in args and args.index(name) + 1 < len(args):
        return args[args.index(name) + 1]
    return None


_stdin_lines = []
_stdin_rest = b""


def read_line():
    """The next line of stdin ("" at its end), logged as {"stdin": line} the
    moment it leaves the pipe: the log holds exactly what the program read.
    SIGTERM ends the program while it waits for input, as it ends the real
    programs, but never between taking bytes from the pipe and logging them."""
    global _stdin_rest
    while not _stdin_lines:
        select.select([0], [], [])
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
        try:
            chunk = os.read(0, 65536)
            if not chunk:
                return ""
            *lines, _stdin_rest = (_stdin_rest + chunk).split(b"\n")
            for line in lines:
                text = line.decode("utf-8", "replace")
                log({"stdin": text})
                _stdin_lines.append(text + "\n")
        finally:
            signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGTERM})
    return _stdin_lines.pop(0)


def log_stdin_until_eof():
    log({"stdin": sys.stdin.read()})


def hang():
    """Ignores SIGTERM, starts a grandchild that ignores it too, and waits."""
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    grandchild = subprocess.Popen(
        [sys.executable, "-c",
         "import signal, time; signal.signal(signal.SIGTERM, signal.SIG_IGN); time.sleep(600)"])
    path = os.environ.get("VANTREL_FAKE_PIDS")
    if path:
        with open(path + ".tmp", "w") as f:
            f.write("%d %d\n" % (os.getpid(), grandchild.pid))
        os.rename(path + ".tmp", path)
    while True:
        time.sleep(600)
