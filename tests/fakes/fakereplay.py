"""Replays a recording of the agent program (tests/chat/data/claude-*/): its
stdout lines in order, and at each ">>> " line what the program read there,
waiting for it: a user message, or the answer to the request it names.
Everything read is logged like any fake's stdin. The "init" lines report the
permission mode the program runs in, as the program does: the one it was
started with until a status line reports another. A "<<< pause <seconds>"
line waits that long, as the program did there (a command running). At the
end of the recording it waits for its stdin to close.
VANTREL_FAKE_TERM=finish-reading holds SIGTERM back, so that the program
reads what it was sent before it was told to end (it ends when its stdin
closes, or by SIGKILL)."""
import json
import os
import signal
import sys
import time

import fakeagent as fake


def read():
    line = sys.stdin.readline()
    if not line:
        sys.exit(0)
    fake.log({"stdin": line.rstrip("\n")})
    try:
        return json.loads(line)
    except ValueError:
        return {}


def wait_for(expected):
    if expected.get("type") == "control_response":
        request_id = expected.get("response", {}).get("request_id")
        while read().get("response", {}).get("request_id") != request_id:
            pass
    else:
        while read().get("type") != "user":
            pass


def run(path):
    if os.environ.get("VANTREL_FAKE_TERM") == "finish-reading":
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
    mode = fake.option_value("--permission-mode")
    with open(path, encoding="utf-8") as recording:
        for line in recording:
            line = line.rstrip("\n")
            if line.startswith("<<< pause "):
                time.sleep(float(line.split()[2]))
                continue
            if not line or line.startswith("<<< "):
                continue
            if line.startswith(">>> "):
                wait_for(json.loads(line[4:]))
                continue
            record = json.loads(line)
            if record.get("type") == "system" and record.get("subtype") == "init" and mode:
                record["permissionMode"] = mode
                line = json.dumps(record, ensure_ascii=False)
            elif record.get("type") == "system" and isinstance(record.get("permissionMode"), str):
                mode = record["permissionMode"]
            sys.stdout.write(line + "\n")
            sys.stdout.flush()
    while sys.stdin.readline():
        pass
    sys.exit(0)
