"""Shared parts of the fake xcodebuild and xcrun.

FAKE_XCODE_SCENARIO holds comma-separated switches; FAKE_XCODE_LOG names a
file that receives one JSON line per call with argv, cwd and the environment
entries the tools' callers set.
"""
import json
import os
import struct
import sys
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


def png(width=4, height=8):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + b"\x30\x60\x90" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def arg_after(name):
    args = sys.argv[1:]
    return args[args.index(name) + 1] if name in args else None
