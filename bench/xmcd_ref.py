#!/usr/bin/env python3
"""Parses a file of xmcd records the way one would script it in Python, for comparison with the
suite's parser on the same file in the same run.

Records follow each other, each ended by a line holding only "."; within a record, lines starting
with "#" are comments (except "# Revision: n"), every other line is KEY=value, and a key given on
several lines has its values joined (continuation lines).

Usage: xmcd_ref.py <corpus file>
Prints one line of JSON: {"records": n, "bytes": n, "seconds": s, "keys": n}, where seconds covers
reading, decoding and parsing the file.
"""
import json
import sys
import time


def parse(text):
    records = []
    keys = {}
    revision = None
    for line in text.split("\n"):
        line = line.rstrip("\r")
        if line == ".":
            records.append((keys, revision))
            keys = {}
            revision = None
            continue
        if not line or line[0] == " ":
            continue
        if line[0] == "#":
            if line.startswith("# Revision:"):
                try:
                    revision = int(line[11:].strip()) + 1
                except ValueError:
                    pass
            continue
        key, sep, value = line.partition("=")
        if not sep or not value:
            continue
        keys[key] = keys.get(key, "") + value
    return records


def main():
    path = sys.argv[1]
    start = time.perf_counter()
    with open(path, "rb") as f:
        data = f.read()
    text = data.decode("utf-8", errors="replace")
    records = parse(text)
    seconds = time.perf_counter() - start
    keys = sum(len(k) for k, _ in records)
    print(json.dumps({"records": len(records), "bytes": len(data), "seconds": seconds, "keys": keys}))


if __name__ == "__main__":
    main()
