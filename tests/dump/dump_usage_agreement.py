#!/usr/bin/python3
"""`vantrel --dump` and the independent reader agree on today's token figures.

    dump_usage_agreement.py --vantrel BIN --generator BENCH_USAGEHOME
        generates each home of HOMES in a temporary folder and compares the
        two there, on today and yesterday; then writes each of WRITTEN_HOMES
        (what the generator never writes) and compares them on today;
    dump_usage_agreement.py --vantrel BIN --home DIR
        compares them on an existing home, with the caller's XDG folders
        (--day YYYY-MM-DD: on an earlier day).

Token figures are compared (each agent's total, and each model's total and
counters), and so are costs: each agent's raw cost and each model's, which
the reader prices request by request from its own copy of the vendors'
price lists, within the rounding of the dump's text; a model without a price
must be named by both. Exits 1 with a diff of the differing lines.
"""

import argparse
import datetime
import difflib
import json
import os
import re
import subprocess
import sys
import tempfile

READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "independent_usage_reader.py")

# Generated homes, small enough for the suite. Sessions of 1 to 8 MiB over a
# few days give both agents files of today, files of earlier days written to
# again today (lines of both days in one file) and compressed rollouts of
# both kinds.
HOMES = [
    # name,                     MiB, days, today share, compressed share, seed
    ("three-days-plain",          24,    3,         0.5,              0.0,    1),
    ("two-days-half-compressed",  24,    2,         0.5,              0.5,    2),
    ("five-days",                 32,    5,         0.6,              0.5,    3),
    ("today-all-compressed",      16,    1,         0.0,              1.0,    4),
    ("two-months",                32,   60,         0.3,              0.3,    5),
]

HEADER = re.compile(r"^  (Claude|Zevev) \u2014 (\S+) total(.*)$")
MODEL = re.compile(r"^    (.*): (\S+)(?: \u00b7 (.*?))?  \((.*)\)$")
DOLLARS = re.compile(r"^~\$(\d+)(?:\.(\d+))?(?: raw)?$")


def cost_of(text):
    """A cost as the usage block writes it: (dollars, decimals shown), the
    sorted names after "no price for", "no price", or None when absent."""
    if text is None:
        return None
    text = text.split(" \u00b7 ")[0]
    money = DOLLARS.match(text)
    if money:
        return (float(money.group(1) + "." + (money.group(2) or "0")), len(money.group(2) or ""))
    if text.startswith("no price for "):
        return tuple(sorted(text[len("no price for "):].split(", ")))
    return text if text == "no price" else None


def costs_agree(dump, reader):
    if isinstance(dump, tuple) and len(dump) == 2 and isinstance(dump[0], float):
        if not (isinstance(reader, tuple) and len(reader) == 2 and isinstance(reader[0], float)):
            return False
        return abs(dump[0] - reader[0]) <= 0.5 * 10 ** -dump[1] + 1e-9
    return dump == reader


def usage_figures(text):
    """The Claude and Zevev token lines of an output's "Usage" block, costs
    left out, how many model lines each agent listed, and the costs by agent
    and model (model None for the agent's total)."""
    lines, listed, agent, inside = [], {}, None, False
    costs = {}
    for line in text.splitlines():
        if line.startswith("Usage \u00b7 "):
            inside = True
            continue
        if not inside:
            continue
        header = HEADER.match(line)
        if header:
            agent = header.group(1)
            listed[agent] = 0
            lines.append("  %s \u2014 %s total" % (agent, header.group(2)))
            rest = header.group(3)
            costs[(agent, None)] = cost_of(rest[len(" \u00b7 "):] if rest.startswith(" \u00b7 ") else None)
            continue
        if not line.startswith("    "):
            agent = None
            continue
        model = MODEL.match(line)
        if agent and model:
            listed[agent] += 1
            lines.append("  %s · %s: %s  (%s)" % (agent, model.group(1), model.group(2), model.group(4)))
            costs[(agent, model.group(1))] = cost_of(model.group(3))
    return lines, listed, costs


def run(command, env, timeout):
    done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    if done.returncode != 0:
        raise RuntimeError("%s ended with %d:\n%s" % (command[0], done.returncode, done.stderr.decode(errors="replace")))
    return done.stdout.decode("utf-8", errors="replace")


def compare(vantrel, env, name, day=None):
    """Empty when both agree on today (or on an earlier day), else the report
    of the difference."""
    asked = ["--day", day.isoformat()] if day else []
    if day:
        name = "%s, %s" % (name, day.isoformat())
    dump = usage_figures(run([vantrel, "--dump"] + asked, env, 300))
    reader = usage_figures(run([sys.executable, READER] + asked, env, 600))
    dump_lines, dump_listed, dump_costs = dump
    reader_lines, _, reader_costs = reader
    # The dump lists a slice's first eight models only; models beyond them
    # are left out of the comparison.
    wanted = []
    for line in reader_lines:
        agent = line.split()[0]
        is_model = "\u00b7" in line.split(":")[0]
        if is_model and dump_listed.get(agent, 0) >= 8 and line not in dump_lines:
            continue
        wanted.append(line)
    if sorted(dump_lines) != sorted(wanted):
        diff = difflib.unified_diff(sorted(wanted), sorted(dump_lines), "independent reader", "vantrel --dump",
                                    lineterm="")
        return "%s: the token figures differ\n%s" % (name, "\n".join(diff))
    differing = ["  %s %s: reader %r, dump %r" % (agent, model or "total", reader_costs.get((agent, model)), cost)
                 for (agent, model), cost in sorted(dump_costs.items(), key=str)
                 if not costs_agree(cost, reader_costs.get((agent, model)))]
    if differing:
        return "%s: the costs differ\n%s" % (name, "\n".join(differing))
    print("%s: agree\n%s" % (name, "\n".join(dump_lines)))
    return ""


def dump_environment(home, xdg):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("XDG_") and k not in ("CLAUDE_CONFIG_DIR", "ZEVEV_HOME")}
    env["HOME"] = home
    for variable, folder in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                             ("XDG_CACHE_HOME", "cache"), ("XDG_STATE_HOME", "state")):
        env[variable] = os.path.join(xdg, folder)
        os.makedirs(env[variable], exist_ok=True)
    return env


# --- a home written here, with what the generator never writes --------------

def stamp(at):
    return at.astimezone(datetime.timezone.utc).isoformat(timespec="milliseconds").replace("+00:00", "Z")


def claude_line(at, message_id, request_id, model, usage, kind="assistant", speed=None, hour_writes=None):
    usage = dict(usage)
    if speed is not None:
        usage["speed"] = speed
    if hour_writes is not None:
        usage["cache_creation"] = {"ephemeral_5m_input_tokens": usage["cache_creation_input_tokens"] - hour_writes,
                                   "ephemeral_1h_input_tokens": hour_writes}
    message = {"id": message_id, "type": "message", "role": "assistant", "content": [{"type": "text", "text": "ok"}],
               "stop_reason": "tool_use", "usage": usage}
    if message_id is None:
        del message["id"]
    if model is not None:
        message["model"] = model
    line = {"parentUuid": "p", "isSidechain": False, "type": kind, "message": message, "timestamp": stamp(at)}
    if request_id is not None:
        line["requestId"] = request_id
    return json.dumps(line, separators=(",", ":"))


def usage(inp, out, read=0, write=0):
    return {"input_tokens": inp, "output_tokens": out, "cache_read_input_tokens": read,
            "cache_creation_input_tokens": write}


def token_count(at, last, total):
    def counters(values):
        return {"input_tokens": values[0], "cached_input_tokens": values[1], "output_tokens": values[2],
                "reasoning_output_tokens": values[3], "total_tokens": values[0] + values[2]}
    info = None if last is None else {"total_token_usage": counters(total), "last_token_usage": counters(last)}
    return json.dumps({"timestamp": stamp(at), "type": "event_msg", "payload": {"type": "token_count", "info": info}},
                      separators=(",", ":"))


def meta(at, kind, model, **extra):
    payload = dict({"cwd": "/home/dev/tools", "model": model}, **extra)
    return json.dumps({"timestamp": stamp(at), "type": kind, "payload": payload}, separators=(",", ":"))


def write_lines(path, lines, tail="", modified=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    # Lone surrogates stand for bytes that are no UTF-8.
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as handle:
        handle.write("".join(line + "\n" for line in lines) + tail)
    if modified is not None:
        os.utime(path, (modified.timestamp(), modified.timestamp()))


def write_edge_home(home):
    """Replies written more than once, in one file and across files and
    around midnight, lines without an id or a model, odd numbers and lines
    of yesterday; rollouts with repeated totals, a model change, a fork that
    replays its parent, an archived compressed rollout and a file last
    written yesterday."""
    midnight = datetime.datetime.combine(datetime.date.today(), datetime.time()).astimezone()
    minutes = lambda n: midnight + datetime.timedelta(minutes=n)
    sonnet, opus = "claude-sonnet-4-5-20250929", "claude-opus-4-5-20251101"
    projects = os.path.join(home, ".claude", "projects")
    write_lines(os.path.join(projects, "-home-dev-a", "a.jsonl"), [
        claude_line(minutes(60), "msg_1", "req_1", sonnet, usage(10, 5, 1000, 200)),
        claude_line(minutes(61), "msg_1", "req_1", sonnet, usage(10, 90, 1000, 200)),
        claude_line(minutes(61), "msg_1", "req_1", sonnet, usage(10, 40, 1000, 200)),
        claude_line(minutes(62), "msg_1", "req_2", sonnet, usage(3, 7, 500, 0)),
        claude_line(minutes(63), "msg_2", "req_3", opus, usage(20, 30, 4000, 100)),
        claude_line(minutes(-2), "msg_3", "req_4", opus, usage(1, 1, 100, 0)),
        claude_line(minutes(3), "msg_3", "req_4", opus, usage(1, 9, 100, 0)),
        claude_line(minutes(2), "msg_4", "req_5", sonnet, usage(1, 1, 100, 0)),
        claude_line(minutes(-3), "msg_4", "req_5", sonnet, usage(1, 50, 100, 0)),
        claude_line(minutes(-600), "msg_5", "req_6", sonnet, usage(7, 7, 7000, 0)),
        claude_line(minutes(70), None, None, None, usage(4, 4)),
        claude_line(minutes(71), None, None, None, usage(4, 4)),
        claude_line(minutes(72), "msg_6", "req_7", sonnet, usage(12.9, "5", 300, 0)),
        claude_line(minutes(73), "msg_7", "req_8", sonnet, usage(100, 100), kind="user"),
        "not json",
    ], tail=claude_line(minutes(74), "msg_8", "req_9", sonnet, usage(999, 999)))
    # A resumed session's file begins with copies of the earlier one's replies.
    write_lines(os.path.join(projects, "-home-dev-a", "b.jsonl"), [
        claude_line(minutes(61), "msg_1", "req_1", sonnet, usage(10, 90, 1000, 200)),
        claude_line(minutes(63), "msg_2", "req_3", opus, usage(20, 30, 4000, 100)),
        claude_line(minutes(80), "msg_9", "req_10", opus, usage(2, 60, 8000, 0)),
    ])
    write_lines(os.path.join(projects, "-home-dev-b", "old.jsonl"), [
        claude_line(minutes(90), "msg_10", "req_11", opus, usage(5000, 5000)),
    ], modified=minutes(-60))

    sessions = os.path.join(home, ".zevev", "sessions", datetime.date.today().strftime("%Y/%m/%d"))
    parent_id = "019a0000-0000-7000-8000-00000000aaaa"
    fork_id = "019a0000-0000-7000-8000-00000000bbbb"
    first = ((1000, 800, 50, 10), (1000, 800, 50, 10))
    second = ((2000, 1500, 70, 0), (3000, 2300, 120, 10))
    write_lines(os.path.join(sessions, "rollout-T00-00-00-%s.jsonl" % parent_id), [
        meta(minutes(-30), "session_meta", "gpt-5.4", id=parent_id),
        token_count(minutes(-20), (400, 0, 40, 0), (400, 0, 40, 0)),
        meta(minutes(-10), "turn_context", "gpt-5.1-zevev"),
        token_count(minutes(100), first[0], first[1]),
        token_count(minutes(101), first[0], first[1]),
        token_count(minutes(102), None, None),
        meta(minutes(103), "turn_context", ""),
        token_count(minutes(104), second[0], second[1]),
        meta(minutes(105), "turn_context", "gpt-5.4"),
        token_count(minutes(106), (500, 100, 20, 5), (3500, 2400, 140, 15)),
    ])
    write_lines(os.path.join(sessions, "rollout-T00-10-00-%s.jsonl" % fork_id), [
        meta(minutes(110), "session_meta", "gpt-5.4", id=fork_id, forked_from_id=parent_id),
        token_count(minutes(110), first[0], first[1]),
        token_count(minutes(110), second[0], second[1]),
        token_count(minutes(111), (700, 0, 30, 0), (3700, 2300, 150, 10)),
    ])
    write_lines(os.path.join(sessions, "rollout-T00-20-00-old.jsonl"), [
        meta(minutes(30), "session_meta", "gpt-5.4"),
        token_count(minutes(31), (9000, 0, 900, 0), (9000, 0, 900, 0)),
    ], modified=minutes(-60))
    archived = os.path.join(home, ".zevev", "archived_sessions", "rollout-T00-30-00-archived.jsonl")
    write_lines(archived, [
        meta(minutes(120), "session_meta", "gpt-5.1-zevev"),
        token_count(minutes(121), (6000, 5000, 600, 60), (6000, 5000, 600, 60)),
    ])
    subprocess.run(["zstd", "-q", "--rm", "--", archived], check=True)


def write_shapes_home(home):
    """Lines in shapes the agents may write that the generator does not: keys
    in another order, a nested "timestamp" after the line's own, a carriage
    return before the feed, zone offsets, no fraction of a second, a reply
    quoted inside another line, an empty model and a token_count line that is
    no event_msg."""
    midnight = datetime.datetime.combine(datetime.date.today(), datetime.time()).astimezone()
    minutes = lambda n: midnight + datetime.timedelta(minutes=n)
    yesterday = stamp(minutes(-300))
    today = stamp(minutes(200))
    sonnet = "claude-sonnet-4-5-20250929"
    compact = lambda value: json.dumps(value, separators=(",", ":"))
    reply = lambda n, out: {"id": "msg_s%d" % n, "model": sonnet, "role": "assistant",
                            "content": [{"type": "tool_use", "name": "log", "input": {"timestamp": yesterday}}],
                            "usage": usage(n, out, 100 * n, 0)}
    write_lines(os.path.join(home, ".claude", "projects", "-home-dev-shapes", "s.jsonl"), [
        # Its own time first, then a day-old one nested in the message.
        compact({"timestamp": today, "type": "assistant", "requestId": "r1", "message": reply(1, 11)}),
        # A day-old time of its own first, then today's nested.
        compact({"timestamp": yesterday, "type": "assistant", "requestId": "r2",
                 "message": dict(reply(2, 22), content=[{"type": "tool_use", "input": {"timestamp": today}}])}),
        compact({"type": "assistant", "message": reply(3, 33), "requestId": "r3", "timestamp": today}) + "\r",
        compact({"type": "assistant", "message": reply(4, 44), "requestId": "r4",
                 "timestamp": (midnight + datetime.timedelta(hours=3)).strftime("%Y-%m-%dT%H:%M:%S%z")[:-2] + ":"
                 + (midnight + datetime.timedelta(hours=3)).strftime("%z")[-2:]}),
        compact({"type": "assistant", "message": reply(5, 55), "requestId": "r5",
                 "timestamp": stamp(minutes(210))[:19] + "Z"}),
        # A user line that quotes an assistant reply in its content.
        compact({"type": "user", "message": {"role": "user", "content": [{"type": "text", "text": "x"}],
                 "quoted": {"type": "assistant", "message": reply(6, 66)}}, "timestamp": today}),
        compact({"type": "assistant", "message": dict(reply(7, 77), id=""), "timestamp": today}),
        compact({"type": "assistant", "message": dict(reply(7, 77), id=""), "timestamp": today}),
    ])
    sessions = os.path.join(home, ".zevev", "sessions", datetime.date.today().strftime("%Y/%m/%d"))
    write_lines(os.path.join(sessions, "rollout-T01-00-00-shapes.jsonl"), [
        meta(minutes(-400), "session_meta", ""),
        token_count(minutes(201), (100, 10, 1, 0), (100, 10, 1, 0)),
        meta(minutes(202), "turn_context", "gpt-5.4"),
        compact({"type": "response_item", "timestamp": stamp(minutes(203)),
                 "payload": {"type": "token_count", "info": {"last_token_usage": {"input_tokens": 300,
                             "output_tokens": 30}}}}),
        compact({"payload": {"type": "token_count", "info": {"last_token_usage": {"input_tokens": 500,
                 "output_tokens": 50, "cached_input_tokens": 400}}}, "type": "event_msg",
                 "timestamp": stamp(minutes(204))}) + "\r",
    ])


def write_copies_home(home):
    """The same replies copied into many transcripts, read on several threads:
    copies of equal weight split their counters differently and name
    different models, so only the copy of the first file (by path) and the
    first line gives the right figures; some copies lie just before midnight.
    Long lines between them cross the readers' chunk boundaries."""
    midnight = datetime.datetime.combine(datetime.date.today(), datetime.time()).astimezone()
    models = ("claude-sonnet-4-5-20250929", "claude-opus-4-5-20251101", "claude-haiku-4-5-20251001")
    filler = "refactor the parser so that tests pass again " * 60
    for f in range(24):
        lines = []
        for j in range(60):
            weight = 1000 + ((j * 7 + f * 13) % 4) * 10
            inp = 10 + (f + j) % 9
            out = 40 + f
            at = midnight + datetime.timedelta(seconds=(j - 5) * 50 + f * 20)
            lines.append(claude_line(at, "msg_c%d" % j, "req_c%d" % j, models[(f + j) % 3],
                                     usage(inp, out, weight - inp - out - 5, 5)))
            lines.append(json.dumps({"type": "user", "message": {"role": "user", "content": filler * (1 + j % 3)},
                                     "timestamp": stamp(at)}, separators=(",", ":")))
        write_lines(os.path.join(home, ".claude", "projects", "-home-dev-copies%02d" % (f % 8), "c%02d.jsonl" % f),
                    lines)


def write_files_home(home):
    """Which files are read: hidden ones and other extensions are not, a
    moved agent folder is read instead of the usual one, and a line of 1 MiB
    and one that is not valid UTF-8 lie among the others. Returns the
    variables that move the folders."""
    midnight = datetime.datetime.combine(datetime.date.today(), datetime.time()).astimezone()
    at = midnight + datetime.timedelta(hours=2)
    sonnet = "claude-sonnet-4-5-20250929"
    claude = os.path.join(home, "agents", "claude")
    zevev = os.path.join(home, "agents", "zevev")
    line = lambda n, **extra: claude_line(at, "msg_f%d" % n, extra.pop("request", "req_f%d" % n),
                                          extra.pop("model", sonnet), usage(n, 10 * n, 100 * n, n))
    projects = os.path.join(claude, "projects")
    giant = json.loads(line(1))
    giant["message"]["content"][0]["text"] = "refactor the parser " * (1 << 16)
    write_lines(os.path.join(projects, "-home-dev-f", "f.jsonl"), [
        line(1, model=None), json.dumps(giant, separators=(",", ":")),
        line(2, request=None), line(2, request=None), line(2),
        line(3).replace('"model":"%s"' % sonnet, '"model":null'),
        line(4).replace('"text":"ok"', '"text":"ok \udcff"'),
    ])
    write_lines(os.path.join(projects, ".hidden", "h.jsonl"), [line(5)])
    write_lines(os.path.join(projects, "-home-dev-f", ".h.jsonl"), [line(6)])
    write_lines(os.path.join(projects, "-home-dev-f", "f.jsonl.bak"), [line(7)])
    write_lines(os.path.join(projects, "-home-dev-f", "f.JSONL"), [line(8)])
    # The usual folders hold what must not be read once the variables move them.
    write_lines(os.path.join(home, ".claude", "projects", "-home-dev-f", "f.jsonl"), [line(9)])
    write_lines(os.path.join(home, ".zevev", "sessions", "rollout-T00-00-00-usual.jsonl"), [
        meta(at, "session_meta", "gpt-5.4"), token_count(at, (9000, 0, 900, 0), (9000, 0, 900, 0))])
    sessions = os.path.join(zevev, "sessions", datetime.date.today().strftime("%Y/%m/%d"))
    for name in ("rollout-T00-00-00-moved.jsonl", "rollout-T00-00-00-moved.json", "rollout-T00-00-00-moved.txt",
                 ".rollout-T00-00-00-moved.jsonl", "session-T00-00-00-moved.jsonl"):
        write_lines(os.path.join(sessions, name), [
            meta(at, "session_meta", "gpt-5.4"), token_count(at, (700, 0, 70, 0), (700, 0, 70, 0))])
    return {"CLAUDE_CONFIG_DIR": claude, "ZEVEV_HOME": zevev}


def rollout(path, at, model, requests):
    """A rollout of one model whose requests are (input, cached, output,
    reasoning) counters, a minute apart from `at`."""
    lines, total = [meta(at, "session_meta", model)], (0, 0, 0, 0)
    for n, request in enumerate(requests):
        total = tuple(a + b for a, b in zip(total, request))
        lines.append(token_count(at + datetime.timedelta(minutes=n + 1), request, total))
    write_lines(path, lines)


def write_prices_home(home):
    """Replies and requests that each price a different way: above a long
    tier and below it, fast and standard, one-hour cache writes, and Sonnet
    4.6's long prompts, billed flat since its 1M window became generally
    available."""
    midnight = datetime.datetime.combine(datetime.date.today(), datetime.time()).astimezone()
    at = lambda n: midnight + datetime.timedelta(minutes=n)
    projects = os.path.join(home, ".claude", "projects", "-home-dev-prices")
    write_lines(os.path.join(projects, "p.jsonl"), [
        claude_line(at(60), "msg_p1", "req_p1", "claude-sonnet-4-6", usage(0, 2000, 295000, 5000)),
        claude_line(at(61), "msg_p2", "req_p2", "claude-sonnet-4-6", usage(10, 900, 240000, 8000), hour_writes=3000),
        claude_line(at(62), "msg_p3", "req_p3", "claude-sonnet-4-5-20250929", usage(1000, 3000, 250000, 10000),
                    hour_writes=4000),
        claude_line(at(63), "msg_p4", "req_p4", "claude-sonnet-4-5-20250929", usage(500, 700, 150000, 2000)),
        claude_line(at(64), "msg_p5", "req_p5", "claude-fable-5-2", usage(300, 4000, 90000, 6000), speed="fast"),
        claude_line(at(65), "msg_p6", "req_p6", "claude-fable-5-2", usage(300, 4000, 90000, 6000), speed="standard"),
        claude_line(at(66), "msg_p7", "req_p7", "claude-mythos-5-2-20261109", usage(30, 800, 20000, 100), speed="fast"),
        claude_line(at(67), "msg_p8", "req_p8", "claude-opus-4-6", usage(40, 600, 30000, 2000), speed="fast",
                    hour_writes=1000),
    ])
    sessions = os.path.join(home, ".zevev", "sessions", datetime.date.today().strftime("%Y/%m/%d"))
    rollout(os.path.join(sessions, "rollout-T01-00-00-sol.jsonl"), at(100), "gpt-6.1-sol",
            [(300000, 100000, 5000, 300), (272000, 200000, 100, 0), (1000, 0, 10, 0)])
    rollout(os.path.join(sessions, "rollout-T01-10-00-terra.jsonl"), at(110), "gpt-5.4",
            [(400000, 300000, 9000, 0)])


def write_unknown_models_home(home):
    """Models no price list has: a Claude version the lists do not know is
    named unpriced, as a Zevev one is (a variant of a priced family too),
    beside priced ones, Claude 3 names among them."""
    midnight = datetime.datetime.combine(datetime.date.today(), datetime.time()).astimezone()
    at = lambda n: midnight + datetime.timedelta(minutes=n)
    write_lines(os.path.join(home, ".claude", "projects", "-home-dev-new", "n.jsonl"), [
        claude_line(at(60), "msg_n1", "req_n1", "claude-opus-5-6", usage(10, 100, 1000, 0)),
        claude_line(at(61), "msg_n2", "req_n2", "claude-mythos-5-3-20261215", usage(10, 100, 1000, 0)),
        claude_line(at(62), "msg_n3", "req_n3", "claude-haiku-4-5-20251001", usage(10, 100, 1000, 0)),
        claude_line(at(63), "msg_n4", "req_n4", "claude-3-5-sonnet-20241022", usage(10, 100, 1000, 0)),
        claude_line(at(64), "msg_n5", "req_n5", "claude-3-opus-20240229", usage(10, 100, 1000, 0)),
        claude_line(at(65), "msg_n6", "req_n6", "claude-3-sonnet-20240229", usage(10, 100, 1000, 0)),
    ])
    sessions = os.path.join(home, ".zevev", "sessions", datetime.date.today().strftime("%Y/%m/%d"))
    rollout(os.path.join(sessions, "rollout-T01-00-00-new.jsonl"), at(100), "gpt-6.4-astra", [(5000, 1000, 50, 0)])
    rollout(os.path.join(sessions, "rollout-T01-10-00-mini.jsonl"), at(110), "gpt-6-luna-mini", [(700, 0, 20, 0)])


def write_long_line_home(home):
    """A tool's coloured output of several MiB on one line, far longer than
    a read, between replies; no usage is on it."""
    midnight = datetime.datetime.combine(datetime.date.today(), datetime.time()).astimezone()
    at = lambda n: midnight + datetime.timedelta(minutes=n)
    output = "\u001b[32mPASS\u001b[0m tests/tst_a.cpp \u00e9t\u00e9 \"assistant\" said\n" * (160 * 1024)
    tool = json.dumps({"type": "user", "message": {"role": "user", "content": [
        {"type": "tool_result", "tool_use_id": "toolu_1", "content": output}]}, "timestamp": stamp(at(61))},
        separators=(",", ":"))
    write_lines(os.path.join(home, ".claude", "projects", "-home-dev-long", "l.jsonl"), [
        claude_line(at(60), "msg_l1", "req_l1", "claude-sonnet-4-6", usage(10, 100, 1000, 50)),
        tool,
        claude_line(at(62), "msg_l2", "req_l2", "claude-sonnet-4-6", usage(20, 200, 2000, 60)),
    ])


def write_out_of_range_home(home):
    """Counters no count of tokens can be (beyond any number, beyond 64 bits,
    negative): their lines are skipped, the others count."""
    midnight = datetime.datetime.combine(datetime.date.today(), datetime.time()).astimezone()
    at = lambda n: midnight + datetime.timedelta(minutes=n)
    big = claude_line(at(61), "msg_r2", "req_r2", "claude-sonnet-4-6", usage(10, 7, 1000, 0))
    write_lines(os.path.join(home, ".claude", "projects", "-home-dev-range", "r.jsonl"), [
        claude_line(at(60), "msg_r1", "req_r1", "claude-sonnet-4-6", usage(10, 100, 1000, 50)),
        big.replace('"output_tokens":7', '"output_tokens":1e400'),
        big.replace('"output_tokens":7', '"output_tokens":9223372036854775808').replace("msg_r2", "msg_r3"),
        big.replace('"output_tokens":7', '"output_tokens":-3').replace("msg_r2", "msg_r4"),
        claude_line(at(62), "msg_r5", "req_r5", "claude-sonnet-4-6", usage(20, 200, 2000, 60)),
    ])
    sessions = os.path.join(home, ".zevev", "sessions", datetime.date.today().strftime("%Y/%m/%d"))
    path = os.path.join(sessions, "rollout-T01-00-00-range.jsonl")
    rollout(path, at(100), "gpt-5.1-zevev", [(5000, 1000, 50, 0), (7, 8, 0, 0)])
    with open(path, encoding="utf-8") as f:
        text = f.read()
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.replace('"input_tokens":7,', '"input_tokens":1e400,', 1))


def zstd_frame(data):
    return subprocess.run(["zstd", "-q", "-c"], input=data, stdout=subprocess.PIPE, check=True).stdout


def write_compressed_days_home(home):
    """A day three days back with two small compressed rollouts, and 14
    compressed rollouts of 16 MiB on each day after it (tool output much
    repeated, 670 MiB in all), begun on their own days: the day's figures
    are read whole beside them."""
    today = datetime.date.today()
    first = today - datetime.timedelta(days=3)
    filler = None
    for back in range(3, -1, -1):
        day = today - datetime.timedelta(days=back)
        count = 2 if day == first else 14
        for index in range(count):
            start = datetime.datetime.combine(day, datetime.time(0, 5 + index)).astimezone()
            if filler is None:
                line = json.dumps({"timestamp": stamp(start), "type": "response_item",
                                   "payload": {"type": "function_call_output", "output": "x" * 65000}},
                                  separators=(",", ":")) + "\n"
                filler = zstd_frame((line * ((16 << 20) // len(line))).encode())
            head = [meta(start, "session_meta", "gpt-5.1-zevev"),
                    token_count(start + datetime.timedelta(seconds=30), (100000 + index, 2000, 3000, 0),
                                (100000 + index, 2000, 3000, 0))]
            tail = [token_count(start + datetime.timedelta(minutes=20), (50000, 0, 0, 0),
                                (150000 + index, 2000, 3000, 0))]
            path = os.path.join(home, ".zevev", "sessions", day.strftime("%Y/%m/%d"),
                                "rollout-%s-%d.jsonl.zst" % (start.strftime("%Y-%m-%dT%H-%M-%S"), index))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as handle:
                handle.write(zstd_frame("".join(line + "\n" for line in head).encode()))
                if day != first:
                    handle.write(filler)
                handle.write(zstd_frame("".join(line + "\n" for line in tail).encode()))
            modified = start + datetime.timedelta(minutes=30)
            os.utime(path, (modified.timestamp(), modified.timestamp()))


# Homes written here, each showing what the generator never writes.
WRITTEN_HOMES = [
    ("replies-and-rollouts", write_edge_home),
    ("line-shapes", write_shapes_home),
    ("copies-across-files", write_copies_home),
    ("which-files", write_files_home),
    ("prices", write_prices_home),
    ("unknown-models", write_unknown_models_home),
    ("a-long-line", write_long_line_home),
    ("counters-out-of-range", write_out_of_range_home),
    # compared on the day three days back, not today
    ("many-compressed-days", write_compressed_days_home, 3),
]


def check_generated(vantrel, generator):
    failures = []
    for name, mib, days, today_share, compressed_share, seed in HOMES:
        # A home generated before midnight and read after it has nothing of
        # the new day in it: such a row is generated again.
        for _ in range(2):
            day = datetime.date.today()
            with tempfile.TemporaryDirectory(prefix="dumpusage-") as root:
                home = os.path.join(root, "home")
                run([generator, "--out", home, "--mib", str(mib), "--days", str(days),
                     "--today-share", str(today_share), "--compressed-share", str(compressed_share),
                     "--seed", str(seed)], os.environ, 300)
                env = dump_environment(home, os.path.join(root, "xdg"))
                # Yesterday too: its lines share files with today's.
                outcome = [compare(vantrel, env, name), compare(vantrel, env, name, day - datetime.timedelta(days=1))]
            if day == datetime.date.today():
                break
        failures += [text for text in outcome if text]
    for name, write, *back in WRITTEN_HOMES:
        for _ in range(2):
            day = datetime.date.today()
            with tempfile.TemporaryDirectory(prefix="dumpusage-") as root:
                home = os.path.join(root, "home")
                env = dump_environment(home, os.path.join(root, "xdg"))
                env.update(write(home) or {})
                outcome = compare(vantrel, env, name, day - datetime.timedelta(days=back[0]) if back else None)
            if day == datetime.date.today():
                break
        if outcome:
            failures.append(outcome)
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vantrel", required=True)
    parser.add_argument("--generator")
    parser.add_argument("--home")
    parser.add_argument("--day", type=datetime.date.fromisoformat, help="with --home: an earlier day instead of today")
    args = parser.parse_args()
    args.vantrel = os.path.abspath(args.vantrel)
    if args.generator:
        args.generator = os.path.abspath(args.generator)
    if args.home:
        env = dict(os.environ, HOME=os.path.abspath(args.home))
        failures = [outcome for outcome in [compare(args.vantrel, env, args.home, args.day)] if outcome]
    elif args.generator:
        failures = check_generated(args.vantrel, args.generator)
    else:
        parser.error("--generator or --home is needed")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
