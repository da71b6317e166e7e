"""The home a journey's app lives in: a working Claude Code session and a
working Zevev thread, usage in their logs, a git project with a change to
commit, and a dev server in each of two projects."""
import json
import os
import socket
import sqlite3
import subprocess
import sys
import time
import urllib.request
from datetime import datetime, timezone

from session import REPO

FAKES = os.path.join(REPO, "tests", "fakes")
CLAUDE_SESSION_NAME = "Refactor the journey parser"
CLAUDE_MODEL = "claude-sonnet-4-5"
ZEVEV_ROLLOUT = "rollout-2026-01-01T09-00-00-journey"
ZEVEV_THREAD_TITLE = "Tighten the side service"


def saved_chats(data):
    """The conversations the app saved under the data folder `data`, in list
    order: one file per chat in Vantrel/chats (its second line holds the whole
    chat), their order in chats/order.json. Raises OSError or ValueError while
    they are not written yet."""
    folder = os.path.join(data, "Vantrel", "chats")
    with open(os.path.join(folder, "order.json"), encoding="utf-8") as f:
        order = json.load(f)
    sessions = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".json") or name == "order.json":
            continue
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            f.readline()
            sessions.append(json.loads(f.readline()))
    rank = {chat_id: index for index, chat_id in enumerate(order)}
    return sorted(sessions, key=lambda session: rank.get(session["id"], -1))


def _write(path, text, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    if mode is not None:
        os.chmod(path, mode)
    return path


def _json_lines(records):
    return "".join(json.dumps(r) + "\n" for r in records)


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Fixture:
    def __init__(self, root):
        self.root = root
        self.home = os.path.join(root, "home")
        self.data = os.path.join(root, "data")
        self.config = os.path.join(root, "config")
        self.cache = os.path.join(root, "cache")
        self.state = os.path.join(root, "state")
        self.runtime = os.path.join(root, "runtime")
        self.project = os.path.join(root, "work", "journey-app")
        self.side_project = os.path.join(root, "work", "side-service")
        self.fake_log = os.path.join(root, "fake-agents.log")
        self.servers = {}  # project folder -> (process, port)
        self.extra_env = {}  # switches of the fake agents a journey needs
        for folder in (self.home, self.data, self.config, self.cache, self.state, self.runtime,
                       self.project, self.side_project):
            os.makedirs(folder, exist_ok=True)
        os.chmod(self.runtime, 0o700)

    def env(self):
        """HOME and the XDG folders; the session and the app share them."""
        return {"HOME": self.home, "XDG_DATA_HOME": self.data, "XDG_CONFIG_HOME": self.config,
                "XDG_CACHE_HOME": self.cache, "XDG_STATE_HOME": self.state, "XDG_RUNTIME_DIR": self.runtime}

    def app_env(self, session):
        env = session.base_env()
        env.update(self.env())
        local_bin = os.path.join(self.home, ".local", "bin")
        env.update({
            "PATH": FAKES + os.pathsep + local_bin + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "QTWEBENGINE_DISABLE_SANDBOX": "1",
            "VANTREL_REDUCE_MOTION": "1",
            "VANTREL_FAKE_LOG": self.fake_log,
            "VANTREL_FAKE_GIO_LOG": os.path.join(self.root, "gio.log"),
            "VANTREL_TOOL_GIO": os.path.join(FAKES, "gio"),
            "VANTREL_TOOL_XCODEBUILD": os.path.join(FAKES, "xcodebuild"),
            "VANTREL_TOOL_XCRUN": os.path.join(FAKES, "xcrun"),
            "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TZ": "Europe/Berlin",
            "SHELL": "/bin/bash",
        })
        # The real /proc is wanted: the Ports page reads the dev servers from it.
        env.pop("VANTREL_PROC_ROOT", None)
        # Given this, Qt connects to the bus but waits for a status it never reads; it finds the bus itself.
        env.pop("AT_SPI_BUS_ADDRESS", None)
        env.pop("VANTREL_CURSOR_API_BASE", None)
        env.update(self.extra_env)
        # A sanitized run starts every app with a library of its own in front.
        preload = os.environ.get("VANTREL_E2E_APP_PRELOAD", "")
        if preload:
            env["LD_PRELOAD"] = " ".join(filter(None, [preload, env.get("LD_PRELOAD", "")]))
        return env

    def remember_project(self, folder):
        """What choosing the folder once before leaves in the settings: it is offered again."""
        _write(os.path.join(self.config, "kalvor", "Vantrel.conf"),
               f'[General]\nchatRecentProjects="file://{folder}"\nonboarded=true\n')

    # -- contents ---------------------------------------------------------------

    def build(self, session):
        self._agent_programs()
        self._git_project()
        self._claude_session(session)
        self._zevev_rollout()
        for project in (self.project, self.side_project):
            self._dev_server(session, project)

    def _agent_programs(self):
        # The app looks in ~/.local/bin before PATH; the fakes stand there too.
        local_bin = os.path.join(self.home, ".local", "bin")
        os.makedirs(local_bin, exist_ok=True)
        for name in ("claude", "zevev", "agent"):
            os.symlink(os.path.join(FAKES, name), os.path.join(local_bin, name))

    def git(self, *args):
        env = dict(os.environ, **self.env(), GIT_CONFIG_NOSYSTEM="1", GIT_AUTHOR_DATE="2026-01-01T09:00:00Z",
                   GIT_COMMITTER_DATE="2026-01-01T09:00:00Z")
        return subprocess.run(["git", *args], cwd=self.project, env=env, check=True, capture_output=True,
                              text=True).stdout

    def _git_project(self):
        _write(os.path.join(self.home, ".gitconfig"),
               "[user]\n\tname = Journey Tester\n\temail = journey@example.invalid\n[init]\n\tdefaultBranch = main\n")
        _write(os.path.join(self.project, "README.md"), "# Journey app\n")
        _write(os.path.join(self.project, "src", "parser.py"), "def parse(text):\n    return text.split()\n")
        self.git("init", "-q")
        self.git("add", "-A")
        self.git("commit", "-q", "-m", "Initial commit")
        # Left for the Git pane to stage and commit.
        _write(os.path.join(self.project, "CHANGELOG.md"), "Parser keeps empty words.\n")

    def _claude_session(self, session):
        sleeper = session.spawn(["sleep", "3600"], stdin=subprocess.DEVNULL)
        session_id = "5b1c2d3e-journey-claude"
        now = time.time()
        _write(os.path.join(self.home, ".claude", "sessions", f"{sleeper.pid}.json"), json.dumps({
            "pid": sleeper.pid, "sessionId": session_id, "cwd": self.project, "name": CLAUDE_SESSION_NAME,
            "startedAt": int(now * 1000) - 60_000, "entrypoint": "cli"}))
        stamp = datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.000Z")
        usage = {"input_tokens": 1200, "output_tokens": 340, "cache_creation_input_tokens": 0,
                 "cache_read_input_tokens": 800}
        transcript = [
            {"type": "user", "timestamp": stamp, "sessionId": session_id, "cwd": self.project,
             "message": {"role": "user", "content": "Make the parser keep empty words"}},
            {"type": "assistant", "timestamp": stamp, "sessionId": session_id, "cwd": self.project,
             "requestId": "req_journey_1",
             "message": {"id": "msg_journey_1", "role": "assistant", "model": CLAUDE_MODEL,
                         "stop_reason": "tool_use", "usage": usage,
                         "content": [{"type": "tool_use", "id": "toolu_j1", "name": "Read",
                                      "input": {"file_path": "src/parser.py"}}]}},
        ]
        folder = self.project.replace("/", "-")
        _write(os.path.join(self.home, ".claude", "projects", folder, f"{session_id}.jsonl"), _json_lines(transcript))

    def _zevev_rollout(self):
        day = datetime.now()
        stamp = datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.000Z")
        records = [
            {"timestamp": stamp, "type": "session_meta", "payload": {"id": "journey-zevev", "cwd": self.side_project}},
            {"timestamp": stamp, "type": "turn_context", "payload": {"cwd": self.side_project, "model": "gpt-5"}},
            {"timestamp": stamp, "type": "event_msg", "payload": {"type": "token_count", "info": {
                "total_token_usage": {"input_tokens": 900, "cached_input_tokens": 100, "output_tokens": 200,
                                      "reasoning_output_tokens": 0, "total_tokens": 1100},
                "last_token_usage": {"input_tokens": 900, "cached_input_tokens": 100, "output_tokens": 200,
                                     "reasoning_output_tokens": 0, "total_tokens": 1100}}}},
        ]
        rollout = _write(os.path.join(self.home, ".zevev", "sessions", day.strftime("%Y"), day.strftime("%m"),
                                      day.strftime("%d"), f"{ZEVEV_ROLLOUT}.jsonl"), _json_lines(records))
        # The app server's socket marks the agent as running; only its presence counts.
        _write(os.path.join(self.home, ".zevev", "ipc", "ipc.sock"), "")
        database = sqlite3.connect(os.path.join(self.home, ".zevev", "state_5.sqlite"))
        with database:
            database.execute("CREATE TABLE threads (id TEXT PRIMARY KEY, title TEXT, model TEXT, cwd TEXT, "
                             "tokens_used INTEGER, updated_at_ms INTEGER, updated_at INTEGER, agent_nickname TEXT, "
                             "name TEXT, rollout_path TEXT, archived INTEGER)")
            database.execute("INSERT INTO threads VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
                             ("journey-zevev", ZEVEV_THREAD_TITLE, "gpt-5", self.side_project, 1100,
                              int(time.time() * 1000), int(time.time()), None, None, rollout))
        database.close()

    def other_listeners(self, session, count, below):
        """`count` listening sockets on ports under `below`, held by a Python process working in a folder of
        its own: to the port scan they look like the dev servers of other people on a shared machine."""
        folder = os.path.join(self.root, "elsewhere", "journey-app")
        os.makedirs(folder, exist_ok=True)
        script = ("import socket, sys, time\n"
                  "count, below = int(sys.argv[1]), int(sys.argv[2])\n"
                  "held, port = [], 10000\n"
                  "while len(held) < count and port < below:\n"
                  "    s = socket.socket()\n"
                  "    try:\n"
                  "        s.bind(('127.0.0.1', port))\n"
                  "        s.listen()\n"
                  "        held.append(s)\n"
                  "    except OSError:\n"
                  "        s.close()\n"
                  "    port += 1\n"
                  "print(len(held), flush=True)\n"
                  "time.sleep(3600)\n")
        process = session.spawn([sys.executable, "-c", script, str(count), str(below)], cwd=folder,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        held = process.stdout.readline().strip()
        if held != str(count).encode():
            raise RuntimeError(f"only {held.decode() or 'no'} of {count} listeners under port {below} could be held")

    def _dev_server(self, session, project):
        port = _free_port()
        process = session.spawn([sys.executable, "-m", "http.server", "--bind", "127.0.0.1", str(port)], cwd=project,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while True:
            try:
                urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=2).close()
                break
            except OSError:
                if time.monotonic() > deadline or process.poll() is not None:
                    raise RuntimeError(f"the dev server in {project} did not start")
                time.sleep(0.1)
        self.servers[project] = (process, port)
