"""Shared parts of the fake xcodebuild and xcrun.

FAKE_XCODE_SCENARIO holds comma-separated switches; FAKE_XCODE_LOG names a
file that receives one JSON line per call with argv, cwd and the environment
entries the tools' callers set.
"""
import json
import os
import struct
import sys
import time
import zlib

sys.dont_write_bytecode = True


def scenario():
    return set(filter(None, os.environ.get("FAKE_XCODE_SCENARIO", "").split(",")))


def log(tool):
    path = os.environ.get("FAKE_XCODE_LOG")
    if not path:
        return
    keys = ("TERM", "PAGER", "GIT_PAGER", "NSUnbufferedIO")
    entry = {"tool": tool, "argv": sys.argv[1:], "cwd": os.getcwd(),
             "env": {k: os.environ.get(k) for k in keys}}
    with open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


def out(text):
    sys.stdout.write(text)
    sys.stdout.flush()


def out_pieces(pieces):
    """Writes each piece on its own, a little apart, so that readers see them in separate reads."""
    for piece in pieces:
        sys.stdout.write(piece)
        sys.stdout.flush()
        time.sleep(0.05)


def record_pid():
    """Adds this process to FAKE_XCODE_HANG_PIDS, for tests that check it was ended."""
    pids = os.environ.get("FAKE_XCODE_HANG_PIDS")
    if pids:
        with open(pids, "a", encoding="utf-8") as f:
            f.write("%d\n" % os.getpid())


def png(width=117, height=253):
    """A small phone screen: a tinted bar over a few light cards."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    def pixel(x, y):
        if y < 34:
            return b"\x2f\x6f\xd8"
        for top in (48, 104, 160):
            if top <= y < top + 44 and 10 <= x < width - 10:
                return b"\xf4\xf5\xf8" if y > top + 14 else b"\xdd\xe3\xee"
        return b"\xe8\xeb\xf0"

    rows = b"".join(b"\x00" + b"".join(pixel(x, y) for x in range(width)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def arg_after(name):
    args = sys.argv[1:]
    return args[args.index(name) + 1] if name in args else None
