#!/usr/bin/python3
"""Today's token usage per agent and model, read from the agents' logs
without any of the app's code: every line is decoded with json.loads and
counted by the logs' rules, slowly and plainly, so that `vantrel --dump` has
something independent to be compared with.

    independent_usage_reader.py [--day YYYY-MM-DD]

Reads the home named by HOME (and CLAUDE_CONFIG_DIR / ZEVEV_HOME when set)
and prints the token figures as the dump's "Usage" block prints them, each
with its list-price cost ("~$" and nine decimals, or "no price"), priced
here request by request from the vendors' price lists (PRICES below), not
from the app's table.

Counting rules:
- Claude Code: every *.jsonl below <claude home>/projects modified at or
  after the day's start (hidden entries skipped). A line counts when it is a
  JSON object of type "assistant" with a "message" object holding a "usage"
  object and a timestamp inside the local day. A reply (message id plus
  request id) is written once per content block and copied into resumed
  sessions, so each reply counts once: its latest copy by timestamp, the
  one with the largest sum of counters between copies of one time (then the
  first by file and line). Copies at any time after the day take part in
  that choice, and a reply whose kept copy lies outside the day does not
  count for it. Lines without a message id count as they are.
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
import re
import subprocess
import sys

PEEK_BYTES = 16384
COMPRESSED_LIMIT = 256 << 20
COUNTERS = ("in", "out", "cache", "write", "reason")


# --- prices ------------------------------------------------------------------
# US dollars per million tokens: input, cache read, output, cache write (a
# Claude one-hour cache write costs twice the input price). Each entry: the
# days from which a price holds (yyyy-mm-dd, oldest first), the multiple a
# fast reply costs, and the long-request tier (the prompt above which a whole
# request is billed at the tier, and the day from which it no longer applies).
# Sources: the vendors' published price lists and their CLIs' billing, as of
# 2026-12-15; Sonnet 4.6's 1M window is billed flat since its general
# availability on 2026-03-13; fast mode is 2x for Opus 4.8, Opus 5, Opus 5.5,
# Fable 5.2 and Mythos 5.2, 6x for Opus 4.6, 1x for the rest.

def _claude(rates, fast=1, tier=None, tier_until=None):
    return {"rates": rates, "fast": fast, "tier": tier, "tier_until": tier_until}


SONNET_4 = (3, 0.30, 15, 3.75)
SONNET_4_LONG = (200_000, (6, 0.60, 22.50, 7.50))
OPUS_45 = (5, 0.50, 25, 6.25)
HAIKU_5 = (0.10, 0.01, 0.50, 0.125)

CLAUDE_PRICES = {
    # "family-version": entry
    "haiku-5-5": _claude([("", HAIKU_5)], tier=(100_000, (0.50, 0.05, 2.50, 0.625))),
    "haiku-5": _claude([("", HAIKU_5)]),
    "fable-5-2": _claude([("", (8, 0.20, 40, 10))], fast=2),
    "mythos-5-2": _claude([("", (8, 0.20, 40, 10))], fast=2),
    "fable-5-1": _claude([("", (10, 0.25, 50, 12.5))]),
    "mythos-5-1": _claude([("", (10, 0.25, 50, 12.5))]),
    "fable-5": _claude([("", (10, 1, 50, 12.5))]),
    "mythos-5": _claude([("", (10, 1, 50, 12.5))]),
    "opus-5-5": _claude([("", (4, 0.20, 20, 5))], fast=2),
    "opus-5": _claude([("", OPUS_45)], fast=2),
    "opus-4-8": _claude([("", OPUS_45)], fast=2),
    "opus-4-7": _claude([("", OPUS_45)]),
    "opus-4-6": _claude([("", OPUS_45)], fast=6),
    "opus-4-5": _claude([("", OPUS_45)]),
    "sonnet-5-5": _claude([("", (2, 0.20, 10, 2.5)), ("2026-10-07", (2, 0.10, 10, 2.5))]),
    "sonnet-5": _claude([("", (2, 0.20, 10, 2.5))]),
    "sonnet-4-6": _claude([("", SONNET_4)], tier=SONNET_4_LONG, tier_until="2026-03-13"),
    "sonnet-4-5": _claude([("", SONNET_4)], tier=SONNET_4_LONG),
    "sonnet-4": _claude([("", SONNET_4)], tier=SONNET_4_LONG),
    "sonnet-3-7": _claude([("", SONNET_4)]),
    "sonnet-3-5": _claude([("", SONNET_4)]),
    "haiku-4-5": _claude([("", (1, 0.10, 5, 1.25))]),
    "haiku-3-5": _claude([("", (0.80, 0.08, 4, 1))]),
    "opus-4-1": _claude([("", (15, 1.50, 75, 18.75))]),
    "opus-4": _claude([("", (15, 1.50, 75, 18.75))]),
    "opus-3": _claude([("", (15, 1.50, 75, 18.75))]),
    "haiku-3": _claude([("", (0.25, 0.03, 1.25, 0.30))]),
}

ZEVEV_LONG_ABOVE = 272_000  # input tokens; the tier is 2x input and cached input, 1.5x output


def _zevev(rates, tier=False):
    return {"rates": rates, "fast": 1, "tier": tier}


SOL_61 = (2, 0.10, 10, 2.5)
ASTRA_62 = (8, 0.40, 40, 10)
FRONTIER = (5, 0.50, 30, 6.25)
STANDARD = (2.5, 0.25, 15, 3.125)

# Exact model names; a name with a suffix none of them has has no price.
ZEVEV_PRICES = {
    "gpt-6.1-sol": _zevev([("", SOL_61)], True),
    "gpt-6.2-sol": _zevev([("", SOL_61)], True),
    "gpt-6-sol": _zevev([("", (2, 0.20, 10, 2.5))], True),
    "gpt-6-luna": _zevev([("", (0.10, 0.01, 0.50, 0.125))]),
    "gpt-6.3-astra": _zevev([("", ASTRA_62)], True),
    "gpt-6.2-astra": _zevev([("", ASTRA_62)], True),
    "gpt-6-astra": _zevev([("", (10, 1, 50, 12.5))], True),
    "gpt-6.1-terra": _zevev([("", (1, 0.05, 5, 1.25))], True),
    "gpt-5.6-sol": _zevev([("", FRONTIER)], True),
    "gpt-5.6": _zevev([("", FRONTIER)]),
    "gpt-5.5": _zevev([("", FRONTIER)]),
    "gpt-5.6-terra": _zevev([("", STANDARD), ("2026-07-30", (2, 0.20, 12, 2.5))]),
    "gpt-5.4": _zevev([("", STANDARD)]),
    "gpt-5.6-luna": _zevev([("", (1, 0.10, 6, 1.25)), ("2026-07-30", (0.20, 0.02, 1.20, 0.25))]),
    "gpt-5.4-mini": _zevev([("", (0.75, 0.075, 4.5, 0.9375))]),
    "gpt-5.4-nano": _zevev([("", (0.20, 0.02, 1.25, 0.25))]),
    "gpt-5.3-zevev": _zevev([("", (1.75, 0.175, 14, 2.1875))]),
    "gpt-5.2": _zevev([("", (1.75, 0.175, 14, 2.1875))]),
    "gpt-5-mini": _zevev([("", (0.25, 0.025, 2, 0.3125))]),
    "gpt-5.1": _zevev([("", (1.25, 0.125, 10, 1.5625))]),
    "gpt-5.1-zevev": _zevev([("", (1.25, 0.125, 10, 1.5625))]),
    "gpt-5.1-zevev-max": _zevev([("", (1.25, 0.125, 10, 1.5625))]),
    "gpt-5.2-zevev": _zevev([("", (1.75, 0.175, 14, 2.1875))]),
    "gpt-5": _zevev([("", (1.25, 0.125, 10, 1.5625))]),
}

CLAUDE_NAME = re.compile(r"(?:^|[-.])(opus|sonnet|haiku|fable|mythos)((?:[-.]\d{1,2}){1,2})(?![\d])(?:[-.@]\d{8})?(?![-.]?\d)")


# Claude 3 names spell the version first: claude-3-5-sonnet-20241022.
CLAUDE_3_NAME = re.compile(r"(?:^|[^a-z0-9])claude-(\d{1,2})(?:[-.](\d{1,2}))?-(opus|sonnet|haiku)(?![a-z0-9])")


def price_entry(agent, model):
    name = model.lower()
    if agent == "Claude":
        old = CLAUDE_3_NAME.search(name)
        if old:
            return CLAUDE_PRICES.get("-".join([old.group(3), old.group(1)] + ([old.group(2)] if old.group(2) else [])))
        found = CLAUDE_NAME.search(name)
        if not found:
            return None
        return CLAUDE_PRICES.get(found.group(1) + re.sub(r"[-.]", "-", found.group(2)))
    return ZEVEV_PRICES.get(name)


def rate_on(entry, day):
    chosen = None
    for since, rate in entry["rates"]:
        if not since or day.isoformat() >= since:
            chosen = rate
    return chosen


def claude_cost(entry, day, counters, hour_writes, fast):
    """One reply's cost: the whole reply at the tier when its prompt is
    above the tier's threshold, and a fast reply at its multiple."""
    inp, out, read, write = counters
    rate = rate_on(entry, day)
    tier = entry["tier"]
    if tier and (entry["tier_until"] is None or day.isoformat() < entry["tier_until"]) and inp + read + write > tier[0]:
        rate = tier[1]
    hour = min(max(hour_writes, 0), write)
    cost = (inp * rate[0] + read * rate[1] + out * rate[2] + (write - hour) * rate[3] + hour * 2 * rate[0]) / 1e6
    return cost * (entry["fast"] if fast else 1)


def zevev_cost(entry, day, counters):
    inp, out, read, write = counters
    rate = rate_on(entry, day)
    if entry["tier"] and inp > ZEVEV_LONG_ABOVE:
        rate = (rate[0] * 2, rate[1] * 2, rate[2] * 1.5, rate[3] * 2)
    uncached = max(0, inp - read - write)
    return (uncached * rate[0] + read * rate[1] + write * rate[3] + out * rate[2]) / 1e6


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


def in_range(value):
    """Whether a counter is one a count of tokens can be: not negative,
    within 64 bits, finite (truncated toward zero first). Anything that is
    no number counts 0 and is in range."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return True
    if isinstance(value, float) and (math.isnan(value) or math.isinf(value)):
        return False
    return 0 <= math.trunc(value) < 2**63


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


def add(totals, model, bucket, cost=0.0):
    """Adds a request's counters and its cost (None: no price) to its model."""
    entry = totals.setdefault(model, [0, 0, 0, 0, 0, 0.0])
    for i, value in enumerate(bucket):
        entry[i] += value
    entry[5] = None if cost is None or entry[5] is None else entry[5] + cost


# --- Claude Code -----------------------------------------------------------

def claude_usage(day, price_day):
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
            if at is None:
                continue
            usage = message["usage"]
            # A line with a counter out of range is skipped whole.
            hour_kinds = usage.get("cache_creation") if isinstance(usage.get("cache_creation"), dict) else {}
            if not all(in_range(usage.get(key)) for key in (
                    "input_tokens", "output_tokens", "cache_read_input_tokens", "cache_creation_input_tokens")) \
                    or not in_range(hour_kinds.get("ephemeral_1h_input_tokens")):
                continue
            model = message.get("model") if isinstance(message.get("model"), str) else "unknown"
            bucket = [int_value(usage.get("input_tokens")), int_value(usage.get("output_tokens")),
                      int_value(usage.get("cache_read_input_tokens")),
                      int_value(usage.get("cache_creation_input_tokens")), 0]
            inside = start <= at < end
            entry = price_entry("Claude", model)
            kinds = usage.get("cache_creation") if isinstance(usage.get("cache_creation"), dict) else {}
            cost = None if entry is None else claude_cost(entry, price_day, bucket[:4],
                                                          int_value(kinds.get("ephemeral_1h_input_tokens")),
                                                          usage.get("speed") == "fast")
            message_id = message.get("id")
            if not isinstance(message_id, str) or not message_id:
                if inside:
                    add(totals, model, bucket, cost)
                continue
            request_id = top.get("requestId") if isinstance(top.get("requestId"), str) else None
            key = (message_id, request_id)
            weight = sum(bucket)
            kept = replies.get(key)
            if kept is None or at > kept[5] or (at == kept[5] and weight > kept[0]):
                replies[key] = (weight, model, bucket, inside, cost, at)
    for weight, model, bucket, inside, cost, _ in replies.values():
        if inside:
            add(totals, model, bucket, cost)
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


def zevev_usage(day, price_day):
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
            read_rollout(data, start, end, totals, price_day)
    return totals


def read_rollout(data, start, end, totals, price_day):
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
        if request is not None and not all(in_range(value) for value in (
                payload["info"]["last_token_usage"].get(key) for key in (
                    "input_tokens", "output_tokens", "cached_input_tokens", "cache_write_input_tokens",
                    "reasoning_output_tokens"))):
            continue  # a counter out of range skips the line
        entry = price_entry("Zevev", model)
        if request is None:
            add(totals, model, [0, 0, 0, 0, 0], None if entry is None else 0.0)
        else:
            last = request[0]
            cost = None if entry is None else zevev_cost(entry, price_day, last[:4])
            add(totals, model, [last[0], last[1], last[2], last[3], last[4]], cost)


# --- output ----------------------------------------------------------------

def billable(agent, bucket):
    return bucket[0] + bucket[1] if agent == "Zevev" else sum(bucket)


def cost_text(cost):
    return " \u00b7 no price" if cost is None else " \u00b7 ~$%.9f" % cost


def usage_lines(day):
    # The dump prices a day's tokens at the prices of the day it shows.
    lines = []
    for agent, totals in (("Claude", claude_usage(day, day)), ("Zevev", zevev_usage(day, day))):
        priced = {model: bucket for model, bucket in totals.items() if billable(agent, bucket[:5]) > 0}
        unpriced = sorted(model for model, bucket in priced.items() if bucket[5] is None)
        total = "  %s \u2014 %s total" % (agent, compact(sum(billable(agent, b[:5]) for b in totals.values())))
        if unpriced:
            # A few names, each bounded, as every view names them.
            shown = [name if len(name) <= 48 else name[:47] + "\u2026" for name in unpriced[:3]]
            total += " \u00b7 no price for " + ", ".join(shown)
            if len(unpriced) > 3:
                total += " and %d more" % (len(unpriced) - 3)
        elif priced:
            total += " \u00b7 ~$%.9f raw" % sum(bucket[5] for bucket in priced.values())
        lines.append(total)
        # As the dump lists them: models with a billable count, none named "<…>".
        ordered = sorted(((model, bucket) for model, bucket in priced.items() if not model.startswith("<")),
                         key=lambda item: -billable(agent, item[1][:5]))
        for model, bucket in ordered:
            lines.append("    %s: %s%s  (%s)" % (model, compact(billable(agent, bucket[:5])), cost_text(bucket[5]),
                                                summary(bucket[:5])))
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
