#!/usr/bin/python3
"""Lists a compound file as an outside reader sees it: one line per element,
"storage <path>" or "stream <path> <hex bytes>", paths joined with "/"."""
import sys

import olefile

with olefile.OleFileIO(sys.argv[1]) as ole:
    for entry in ole.listdir(streams=True, storages=True):
        path = "/".join(entry)
        if ole.get_type(entry) == olefile.STGTY_STORAGE:
            print("storage", path)
        else:
            print("stream", path, ole.openstream(entry).read().hex() or "-")
