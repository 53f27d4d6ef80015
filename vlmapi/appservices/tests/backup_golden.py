#!/usr/bin/env python3
"""Writes a backup file from a catalog file and, optionally, a covers folder, by the published
layout alone (independently of the library), so a test can compare the library's bytes with it.

Usage: backup_golden.py OUTPUT CATALOG [COVERS_FOLDER]
Without COVERS_FOLDER the backup holds no covers ("#INCR"); with it, the folder's "*.jpg" files
(any case of the extension, regular files themselves, links left out) in the order the folder
lists them.
"""
import os
import stat
import struct
import sys

MAGIC = b"Velmorin 6.0 Backup File"


def archive_string(text):
    data = text.encode("utf-8")
    n = len(data)
    if n < 0xFF:
        prefix = struct.pack("<B", n)
    elif n < 0xFFFE:
        prefix = struct.pack("<BH", 0xFF, n)
    else:
        prefix = struct.pack("<BHI", 0xFF, 0xFFFF, n)
    return prefix + data


def block(data):
    return struct.pack("<I", len(data)) + data


def main():
    out, catalog = sys.argv[1], sys.argv[2]
    covers = sys.argv[3] if len(sys.argv) > 3 else None
    with open(catalog, "rb") as f:
        body = MAGIC + block(f.read())
    if covers is not None:
        # os.scandir returns the entries in the order the folder lists them, as readdir does.
        for entry in os.scandir(covers):
            if not entry.name.lower().endswith(".jpg"):
                continue
            if not stat.S_ISREG(os.lstat(entry.path).st_mode):  # a link is left out, not followed
                continue
            with open(entry.path, "rb") as f:
                body += archive_string("#FILE") + archive_string(entry.name) + block(f.read())
        body += archive_string("#END")
    else:
        body += archive_string("#INCR")
    body += archive_string("#META") + struct.pack("<I", 256) + archive_string(os.path.basename(catalog))
    body += archive_string("") * 6 + struct.pack("<6I", 0, 0, 0, 0, 0, 0)
    with open(out, "wb") as f:
        f.write(body)


if __name__ == "__main__":
    main()
