#!/usr/bin/env python3
"""Draws the link icon (icon 61): a 16 x 16 globe with its equator and a meridian, on a transparent
background, beside each row of the links list and in the link dialog. Run it to regenerate
pictures/icon_61.png. Needs nothing beyond the standard library."""
import math
import os
import struct
import zlib

SIDE = 16
CENTRE = 7.5
RADIUS = 7.2
OUTLINE = (24, 64, 140)
SEA = (70, 140, 220)
SEA_LIGHT = (150, 200, 250)
LINE = (235, 245, 255)


def pixel(x, y):
    # Four samples per pixel keep the round edge smooth.
    inside = 0
    colour = [0.0, 0.0, 0.0]
    for sx in (0.25, 0.75):
        for sy in (0.25, 0.75):
            px, py = x + sx - CENTRE - 0.5, y + sy - CENTRE - 0.5
            d = math.hypot(px, py)
            if d > RADIUS:
                continue
            inside += 1
            if d > RADIUS - 1.1:
                c = OUTLINE
            elif abs(py) < 0.6 or abs(math.hypot(px / 0.45, py) - RADIUS + 1.1) < 0.9 or abs(px) < 0.6:
                c = LINE
            else:
                # Light from the upper left.
                t = max(0.0, min(1.0, (px + py) / (2 * RADIUS) + 0.5))
                c = tuple(SEA_LIGHT[i] * (1 - t) + SEA[i] * t for i in range(3))
            for i in range(3):
                colour[i] += c[i]
    if inside == 0:
        return (0, 0, 0, 0)
    return tuple(int(round(v / inside)) for v in colour) + (int(round(255 * inside / 4)),)


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    rows = [[pixel(x, y) for x in range(SIDE)] for y in range(SIDE)]
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pictures", "icon_61.png")
    with open(out, "wb") as f:
        f.write(png(SIDE, SIDE, rows))


if __name__ == "__main__":
    main()
