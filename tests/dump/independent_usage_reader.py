#!/usr/bin/python3
"""Today's token usage per agent and model, read from the agents' logs
without any of the app's code: every line is decoded with json.loads and
counted by the logs' rules, slowly and plainly, so that `vantrel --dump` has
something independent to be compared with.

    independent_usage_reader.py [--day YYYY-MM-DD]

Reads the home named by HOME (and CLAUDE_CONFIG_DIR / ZEVEV_HOME when set)
and prints the token figures as the dump's "Usage" block prints them, costs
left out.

Counting rules:
- Claude Code: every *.jsonl below <claude home>/projects modified at or
  after the day's start (hidden entries skipped). A line counts when it is a
  JSON object of type "assistant" with a "message" object holding a "usage"
  object and a timestamp inside the local day. A reply (message id plus
  request id) is written once per content block and copied into resumed
  sessions, so each reply counts once: the copy with the largest sum of
  counters, the earlier one (by file, then by line) between equals. Copies up
  to ten minutes outside the day take part in that choice, and a reply whose
  kept copy lies outside the day does not count for it. Lines without a
  message id count as they are.
- Zevev: every rollout-*.jsonl (or .jsonl.zst, decoded by the zstd program)
  below <zevev home>/sessions and <zevev home>/archived_sessions modified at or
  after the day's start, each rollout once. The model is the last non-empty
  "model" of a session_meta or turn_context line (at first the one found in
  the file's first 16 KiB); a token_count line inside the day adds its
  "last_token_usage", unless its running total ("total_token_usage") repeats
  the previous one (no request was made) or it replays the parent thread's
  requests at the start of a forked or sub-agent rollout.
"""

import argparse
import datetime
import json
import math
import os
import subprocess
import sys

COPY_MARGIN_MS = 10 * 60 * 1000
PEEK_BYTES = 16384
COMPRESSED_LIMIT = 256 << 20
COUNTERS = ("in", "out", "cache", "write", "reason")


# --- numbers and text ------------------------------------------------------

def int_value(value):
    if isinstance(value, bool):
        return 0
    if isinstance(value, int):
        return value
    if isinstance(value, float):
        if math.isnan(value):
            return 0
        if math.isinf(value):
            return 2**63 - 1 if value > 0 else -(2**63)
        return int(value)
    return 0


def compact(n):
    sign = "-" if n < 0 else ""
    a = abs(n)
    if a > 999_999_999:
        return "%s%.2fB" % (sign, a / 1e9)
    if a > 999_999:
        return "%s%.1fM" % (sign, a / 1e6)
    if a >= 1000:
        return "%s%.1fK" % (sign, a / 1e3)
    return "%s%d" % (sign, a)


def summary(bucket):
    parts = ["%s %s" % (name, compact(value)) for name, value in zip(COUNTERS, bucket) if value > 0]
    return " \u00b7 ".join(parts) if parts else "0"


def epoch_ms(text):
    """An internet date-time with its zone, with or without a fraction."""
    if not isinstance(text, str) or len(text) < 20:
        return None
    if text.endswith(("z", "Z")):
        text = text[:-1] + "+00:00"
    try:
        at = datetime.datetime.fromisoformat(text)
    except ValueError:
        return None
    if at.tzinfo is None or at.year < 1970:
        return None
    return (at - datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)) // datetime.timedelta(milliseconds=1)


def day_range(day):
    start = datetime.datetime.combine(day, datetime.time()).astimezone()
    end = datetime.datetime.combine(day + datetime.timedelta(days=1), datetime.time()).astimezone()
    return int(start.timestamp() * 1000), int(end.timestamp() * 1000)


# --- files -----------------------------------------------------------------

def user_folder(variable, fallback):
    value = os.environ.get(variable, "")
    if value == "~" or value.startswith("~/"):
        value = os.path.join(os.environ["HOME"], value[2:])
    if os.path.isabs(value):
        return os.path.normpath(value)
    return os.path.join(os.environ["HOME"], fallback)


def walk(folder, accept, since_ms):
    """Files below `folder` (hidden entries skipped) that `accept` takes and
    that were modified at or after `since_ms`, sorted by path."""
    found = []
    for root, dirs, files in os.walk(folder):
        dirs[:] = [name for name in dirs if not name.startswith(".")]
        for name in files:
            if name.startswith(".") or not accept(name):
                continue
            path = os.path.join(root, name)
            try:
                modified = os.stat(path).st_mtime_ns // 1_000_000
            except OSError:
                continue
            if modified >= since_ms:
                found.append(path)
    return sorted(found)


def read_bytes(path):
    if path.endswith(".zst"):
        with subprocess.Popen(["zstd", "-dcq", "--", path], stdout=subprocess.PIPE) as child:
            data = child.stdout.read(COMPRESSED_LIMIT)
            child.kill()
        return data
    with open(path, "rb") as handle:
        return handle.read()


def complete_lines(data):
    """The complete, non-empty lines; a last line without its feed is left out."""
    end = data.rfind(b"\n")
    if end < 0:
        return []
    return [line for line in data[:end].split(b"\n") if line]


def json_object(line):
    try:
        value = json.loads(line)
    except ValueError:
        return None
    return value if isinstance(value, dict) else None


def add(totals, model, bucket):
    entry = totals.setdefault(model, [0, 0, 0, 0, 0])
    for i, value in enumerate(bucket):
        entry[i] += value


# --- Claude Code -----------------------------------------------------------

def claude_usage(day):
    start, end = day_range(day)
    home = user_folder("CLAUDE_CONFIG_DIR", ".claude")
    files = walk(os.path.join(home, "projects"), lambda name: name.endswith(".jsonl") and len(name) > 6, start)
    totals = {}
    replies = {}  # key -> (weight, model, bucket, inside the day)
    for path in files:
        try:
            data = read_bytes(path)
        except OSError:
            continue
        for line in complete_lines(data):
            top = json_object(line)
            if top is None or top.get("type") != "assistant":
                continue
            message = top.get("message")
            if not isinstance(message, dict) or not isinstance(message.get("usage"), dict):
                continue
            at = epoch_ms(top.get("timestamp"))
            if at is None or not (start - COPY_MARGIN_MS <= at < end + COPY_MARGIN_MS):
                continue
            usage = message["usage"]
            model = message.get("model") if isinstance(message.get("model"), str) else "unknown"
            bucket = [int_value(usage.get("input_tokens")), int_value(usage.get("output_tokens")),
                      int_value(usage.get("cache_read_input_tokens")),
                      int_value(usage.get("cache_creation_input_tokens")), 0]
            inside = start <= at < end
            message_id = message.get("id")
            if not isinstance(message_id, str) or not message_id:
                if inside:
                    add(totals, model, bucket)
                continue
            request_id = top.get("requestId") if isinstance(top.get("requestId"), str) else None
            key = (message_id, request_id)
            weight = sum(bucket)
            kept = replies.get(key)
            if kept is None or weight > kept[0]:
                replies[key] = (weight, model, bucket, inside)
    for weight, model, bucket, inside in replies.values():
        if inside:
            add(totals, model, bucket)
    return totals


# --- Zevev -----------------------------------------------------------------

def rollout_name(name):
    stem = name[:-4] if name.endswith(".zst") else name
    return name.startswith("rollout-") and stem.endswith(".jsonl")


def rollout_folders():
    home = user_folder("ZEVEV_HOME", ".zevev")
    return [os.path.join(home, "sessions"), os.path.join(home, "archived_sessions")]


def request_of(payload):
    """(last counters, running total or None) of a token_count payload; None
    when it has no last_token_usage object."""
    info = payload.get("info")
    if not isinstance(info, dict) or not isinstance(info.get("last_token_usage"), dict):
        return None

    def counters(usage):
        return tuple(int_value(usage.get(key)) for key in (
            "input_tokens", "output_tokens", "cached_input_tokens", "cache_write_input_tokens",
            "reasoning_output_tokens"))

    total = info.get("total_token_usage")
    return counters(info["last_token_usage"]), counters(total) if isinstance(total, dict) else None


def requests_of(path):
    found = []
    for line in complete_lines(read_bytes(path)):
        top = json_object(line)
        payload = top.get("payload") if top else None
        if isinstance(payload, dict) and payload.get("type") == "token_count":
            request = request_of(payload)
            if request is not None:
                found.append(request)
    return found


def parent_thread(first_line):
    top = json_object(first_line)
    if top is None or top.get("type") != "session_meta" or not isinstance(top.get("payload"), dict):
        return None
    payload = top["payload"]
    if isinstance(payload.get("forked_from_id"), str) and payload["forked_from_id"]:
        return payload["forked_from_id"]
    source = payload.get("source")
    if source == "subagent" or (isinstance(source, dict) and "subagent" in source):
        return first_string(source, "parent_thread_id")
    return None


def first_string(value, key, depth=0):
    if depth > 8 or not isinstance(value, dict):
        return None
    for name, inner in value.items():
        if name == key and isinstance(inner, str) and inner:
            return inner
        found = first_string(inner, key, depth + 1)
        if found:
            return found
    return None


def rollout_of_thread(thread_id):
    if not thread_id or "/" in thread_id:
        return None
    for folder in rollout_folders():
        for path in walk(folder, rollout_name, 0):
            name = os.path.basename(path)
            if name.endswith("-%s.jsonl" % thread_id) or name.endswith("-%s.jsonl.zst" % thread_id):
                return path
    return None


def peek_model(data):
    for line in complete_lines(data[:PEEK_BYTES]):
        top = json_object(line)
        if top is None or top.get("type") not in ("session_meta", "turn_context"):
            continue
        payload = top.get("payload") if isinstance(top.get("payload"), dict) else {}
        if isinstance(payload.get("model"), str):
            return payload["model"]
    return None


def zevev_usage(day):
    start, end = day_range(day)
    totals = {}
    seen = set()
    for folder in rollout_folders():
        for path in walk(folder, rollout_name, start):
            name = os.path.basename(path)
            name = name[:-4] if name.endswith(".zst") else name
            if name in seen:  # met in the sessions and the archive while it moved
                continue
            seen.add(name)
            try:
                data = read_bytes(path)
            except OSError:
                continue
            read_rollout(data, start, end, totals)
    return totals


def read_rollout(data, start, end, totals):
    lines = complete_lines(data)
    model = peek_model(data)
    model = "unknown" if model is None else model
    parent = None
    if lines:
        thread = parent_thread(lines[0])
        parent_path = rollout_of_thread(thread) if thread else None
        parent = requests_of(parent_path) if parent_path else None
    matched = 0
    last_total = None
    for line in lines:
        top = json_object(line)
        if top is None:
            continue
        kind = top.get("type") if isinstance(top.get("type"), str) else None
        payload = top.get("payload") if isinstance(top.get("payload"), dict) else {}
        if kind in ("session_meta", "turn_context") and isinstance(payload.get("model"), str) and payload["model"]:
            model = payload["model"]
        if payload.get("type") != "token_count":
            continue
        request = request_of(payload)
        admitted = True
        if request is not None:
            if parent is not None:
                try:
                    matched = parent.index(request, matched) + 1
                    last_total = request[1]
                    admitted = False
                except ValueError:
                    parent = None
            if admitted:
                admitted = not (request[1] is not None and request[1] == last_total)
                if request[1] is not None:
                    last_total = request[1]
        at = epoch_ms(top.get("timestamp"))
        if not admitted or at is None or not (start <= at < end):
            continue
        if request is None:
            add(totals, model, [0, 0, 0, 0, 0])
        else:
            last = request[0]
            add(totals, model, [last[0], last[1], last[2], last[3], last[4]])


# --- output ----------------------------------------------------------------

def billable(agent, bucket):
    return bucket[0] + bucket[1] if agent == "Zevev" else sum(bucket)


def usage_lines(day):
    lines = []
    for agent, totals in (("Claude", claude_usage(day)), ("Zevev", zevev_usage(day))):
        lines.append("  %s \u2014 %s total" % (agent, compact(sum(billable(agent, b) for b in totals.values()))))
        # As the dump lists them: models with a billable count, none named "<…>".
        ordered = sorted(((model, bucket) for model, bucket in totals.items()
                          if billable(agent, bucket) > 0 and not model.startswith("<")),
                         key=lambda item: -billable(agent, item[1]))
        for model, bucket in ordered:
            lines.append("    %s: %s  (%s)" % (model, compact(billable(agent, bucket)), summary(bucket)))
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--day", type=datetime.date.fromisoformat, default=None)
    args = parser.parse_args()
    day = args.day or datetime.date.today()
    print("Usage \u00b7 %s:" % ("Today" if day == datetime.date.today() else day.isoformat()))
    print("\n".join(usage_lines(day)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
