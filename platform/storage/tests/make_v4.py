#!/usr/bin/python3
"""Writes a version-4 compound file (4096-byte sectors) by hand with struct, as a foreign writer.

Layout: sector 0 FAT, sector 1 directory, sector 2 mini FAT, sector 3 mini stream,
sectors 4.. the regular stream "Big" (10000 bytes, byte i = i % 251).
Tree: Root -> {"Big", "Small" (100 bytes, byte i = (3 * i) % 256), storage "Sub"};
"Sub" -> {"Inner" (5 bytes "hello")}. The entries are listed in a deliberately unusual order
in the directory to make sure a reader follows the links rather than positions."""
import struct
import sys

SECT = 4096
END, FREE, FATSECT = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD
NOSTREAM = 0xFFFFFFFF

big = bytes(i % 251 for i in range(10000))
small = bytes((3 * i) % 256 for i in range(100))
inner = b'hello'


def entry(name, typ, color, left, right, child, start, size):
    raw = name.encode('utf-16-le') + b'\0\0' if name else b''
    e = raw.ljust(64, b'\0')
    e += struct.pack('<HBB', len(raw), typ, color)
    e += struct.pack('<III', left, right, child)
    e += b'\0' * 16 + struct.pack('<I', 0) + b'\0' * 16
    e += struct.pack('<IQ', start, size)
    assert len(e) == 128
    return e


# Mini stream: "Small" at mini sectors 0-1 (128 bytes), "Inner" at mini sector 2.
mini = small.ljust(128, b'\0') + inner.ljust(64, b'\0')
big_sectors = (len(big) + SECT - 1) // SECT  # 3
# ids: 0 root, 1 Sub, 2 Inner, 3 Small, 4 Big
entries = [
    entry('Root Entry', 5, 1, NOSTREAM, NOSTREAM, 1, 3, len(mini)),
    entry('Sub', 1, 1, 4, 3, 2, 0, 0),  # Big < Sub (same length, by name) < Small (longer)
    entry('Inner', 2, 1, NOSTREAM, NOSTREAM, NOSTREAM, 2, len(inner)),
    entry('Small', 2, 0, NOSTREAM, NOSTREAM, NOSTREAM, 0, len(small)),
    entry('Big', 2, 0, NOSTREAM, NOSTREAM, NOSTREAM, 4, len(big)),
]
directory = b''.join(entries).ljust(SECT, b'\0')
# Unused directory slots must have NOSTREAM links.
directory = bytearray(directory)
for i in range(len(entries), SECT // 128):
    struct.pack_into('<III', directory, i * 128 + 68, NOSTREAM, NOSTREAM, NOSTREAM)

fat = [FATSECT, END, END, END] + [5, 6, END][:big_sectors]
fat += [FREE] * (SECT // 4 - len(fat))
minifat = [1, END, END] + [FREE] * (SECT // 4 - 3)

header = bytearray(512)
header[0:8] = bytes([0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1])
struct.pack_into('<HHHHH', header, 24, 0x3E, 4, 0xFFFE, 12, 6)
struct.pack_into('<IIIIIIIII', header, 40, 1, 1, 1, 0, 4096, 2, 1, END, 0)
struct.pack_into('<I', header, 76, 0)
for i in range(1, 109):
    struct.pack_into('<I', header, 76 + 4 * i, FREE)

with open(sys.argv[1], 'wb') as f:
    f.write(bytes(header).ljust(SECT, b'\0'))
    f.write(struct.pack('<%dI' % (SECT // 4), *fat))
    f.write(bytes(directory))
    f.write(struct.pack('<%dI' % (SECT // 4), *minifat))
    f.write(mini.ljust(SECT, b'\0'))
    f.write(big.ljust(big_sectors * SECT, b'\0'))
