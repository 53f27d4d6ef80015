#!/usr/bin/python3
"""Lists a compound file through python3-olefile, an independent reader.

Prints one line per element: E <tab> type <tab> path <tab> size <tab> md5 (streams; '-' for
storages), then checks every storage's sibling tree: in-order names ascending in the format's
order (shorter first, then upper-cased UTF-16 units), and the red-black rules (black tree root,
no red node with a red child, the same number of black nodes on every path). Prints
"TREE ok" or "TREE bad: <why>" and exits non-zero on any defect olefile reports."""
import hashlib
import sys

import olefile


def key(name):
    units = name.encode('utf-16-le')
    codes = [int.from_bytes(units[i:i + 2], 'little') for i in range(0, len(units), 2)]
    upper = []
    for c in codes:
        u = chr(c).upper() if c < 0xD800 or c > 0xDFFF else chr(c)
        upper.append(ord(u) if len(u) == 1 else c)
    return (len(codes), upper)


def check_tree(ole, root_sid):
    entries = ole.direntries
    problems = []

    def walk(sid, depth_guard):
        """Returns (black height, in-order names)."""
        if sid == olefile.NOSTREAM:
            return 1, []
        if depth_guard > 200:
            raise ValueError('tree too deep')
        e = entries[sid]
        lh, ln = walk(e.sid_left, depth_guard + 1)
        rh, rn = walk(e.sid_right, depth_guard + 1)
        if lh != rh:
            problems.append('black heights differ under %r' % e.name)
        if e.color == 0:
            for kid in (e.sid_left, e.sid_right):
                if kid != olefile.NOSTREAM and entries[kid].color == 0:
                    problems.append('red %r has a red child' % e.name)
        return lh + (1 if e.color == 1 else 0), ln + [e.name] + rn

    def storage(sid):
        e = entries[sid]
        if e.sid_child == olefile.NOSTREAM:
            return
        if entries[e.sid_child].color != 1:
            problems.append('red tree root under %r' % e.name)
        _, names = walk(e.sid_child, 0)
        keys = [key(n) for n in names]
        if keys != sorted(keys) or len(set(map(str, keys))) != len(keys):
            problems.append('names out of order under %r: %r' % (e.name, names))
        for kid in e.kids:
            if kid.entry_type == olefile.STGTY_STORAGE:
                storage(kid.sid)

    storage(root_sid)
    return problems


def main():
    ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)
    for path in ole.listdir(streams=True, storages=True):
        t = ole.get_type(path)
        name = '/'.join(path)
        if t == olefile.STGTY_STREAM:
            data = ole.openstream(path).read()
            if len(data) != ole.get_size(path):
                print('SIZE mismatch', name)
            print('E\t2\t%s\t%d\t%s' % (name, len(data), hashlib.md5(data).hexdigest()))
        else:
            print('E\t1\t%s\t0\t-' % name)
    problems = check_tree(ole, 0)
    print('TREE ok' if not problems else 'TREE bad: ' + '; '.join(problems))


if __name__ == '__main__':
    main()
