#!/usr/bin/env python3
"""Draws the pictures of the album list, on magenta (the transparent colour). Run it to regenerate
them in pictures/. Needs nothing beyond Python.

bitmap 128, the expand glyphs of disc sets: four 14 x 14 cells, a boxed plus and a boxed minus.
  0 collapsed (plus), 1 expanded (minus), 2 collapsed under the pointer, 3 expanded under the
  pointer (a blue box).

bitmap 204, the media-type icons drawn where a disc has no cover: eleven 16 x 16 cells, the cell
index being the media code that a record stores (0 = none, which nothing shows).
  0 unknown: a plain grey disc
  1 CD (the default of CD albums and MCI alias records): a silver disc
  2 recordable CD: a gold disc
  3 an album entered by hand (the default of records that have no disc or folder): a sleeve
    with a note
  4 a folder of audio files (the default of media-folder albums): a folder with a note
  5 a set of CDs (the default of discs that belong to a set): two discs
  6 vinyl record
  7 cassette
  8 video (DVD, tape): a film strip
  9 MiniDisc: a cartridge with its shutter
  10 another medium: a box with a question mark
The list tints these toward the window colour (every channel halved, plus half its value scaled
by the window colour), so they need strong outlines to stay readable.
"""
import math
import os
import sys

from bmp_pictures import MAGENTA, write_bmp

def canvas(w, h):
    return [[MAGENTA] * w for _ in range(h)]


def strip(cells):
    """Cells of equal size side by side."""
    h = len(cells[0])
    return [[px for cell in cells for px in cell[y]] for y in range(h)]


def mix(a, b, t):
    return tuple(int(round(a[k] + (b[k] - a[k]) * t)) for k in range(3))


def rect(px, x0, y0, x1, y1, colour):
    """Fills x0..x1, y0..y1 inclusive."""
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            px[y][x] = colour


def frame(px, x0, y0, x1, y1, colour):
    for x in range(x0, x1 + 1):
        px[y0][x] = px[y1][x] = colour
    for y in range(y0, y1 + 1):
        px[y][x0] = px[y][x1] = colour


def dist(x, y, cx, cy):
    return math.hypot(x + 0.5 - cx, y + 0.5 - cy)


# ---- bitmap 128 ----

def expand_glyph(expanded, hot):
    px = canvas(14, 14)
    edge = (40, 100, 190) if hot else (118, 128, 146)
    top, bottom = (255, 255, 255), (214, 221, 233) if not hot else (206, 224, 250)
    ink = (20, 70, 160) if hot else (32, 36, 48)
    # An 11 x 11 box with a gradient inside and softened corners.
    for y in range(2, 11):
        for x in range(2, 11):
            px[y][x] = mix(top, bottom, (y - 2) / 8)
    frame(px, 1, 1, 11, 11, edge)
    for (x, y) in ((1, 1), (11, 1), (1, 11), (11, 11)):
        px[y][x] = mix(edge, (255, 255, 255), 0.45)
    # The sign: a 7-pixel bar across, and down as well while collapsed.
    for x in range(3, 10):
        px[6][x] = ink
    if not expanded:
        for y in range(3, 10):
            px[y][6] = ink
    return px


def expand_glyphs():
    return strip([expand_glyph(False, False), expand_glyph(True, False),
                  expand_glyph(False, True), expand_glyph(True, True)])


# ---- bitmap 204 ----

def disc(px, cx, cy, r, face, rim, hole=1.6, hub=3.2, sheen=None):
    """A disc centred on (cx, cy): rim outline, face colour, a hub ring and a see-through hole."""
    for y in range(16):
        for x in range(16):
            d = dist(x, y, cx, cy)
            if d > r:
                continue
            if d > r - 1.0:
                px[y][x] = rim
            elif d <= hole:
                px[y][x] = MAGENTA
            elif d <= hole + 1.0:
                px[y][x] = rim
            elif d <= hub:
                px[y][x] = mix(face, (255, 255, 255), 0.55)
            else:
                colour = face
                if sheen is not None:
                    # Light bands along the diagonals, as a disc catches light.
                    a = math.atan2(y + 0.5 - cy, x + 0.5 - cx)
                    t = max(0.0, math.cos(2 * (a + math.pi / 4))) ** 3
                    colour = mix(face, sheen, t)
                px[y][x] = colour


def pattern(px, x, y, rows, colour):
    """Sets the pixels marked X in rows of text, the first row's first character at (x, y)."""
    for dy, row in enumerate(rows):
        for dx, ch in enumerate(row):
            if ch == "X":
                px[y + dy][x + dx] = colour


# Two beamed quavers, large and small.
NOTES = ["...XXXXXXX",
         "...XXXXXXX",
         "...X.....X",
         "...X.....X",
         "...X.....X",
         ".XXX...XXX",
         "XXXX..XXXX",
         ".XX....XX."]
SMALL_NOTES = ["..XXXXX",
               "..X...X",
               "..X...X",
               "XXX.XXX",
               "XXX.XXX"]
QUESTION = [".XXXX.",
            "XX..XX",
            "....XX",
            "...XX.",
            "..XX..",
            "..XX..",
            "......",
            "..XX..",
            "..XX.."]


def unknown_disc():
    px = canvas(16, 16)
    disc(px, 8, 8, 7.45, (196, 196, 196), (64, 64, 64))
    return px


def cd():
    px = canvas(16, 16)
    disc(px, 8, 8, 7.45, (190, 198, 210), (44, 50, 62), sheen=(250, 252, 255))
    return px


def recordable_cd():
    px = canvas(16, 16)
    disc(px, 8, 8, 7.45, (222, 178, 60), (100, 66, 0), sheen=(255, 236, 160))
    return px


def sleeve():
    px = canvas(16, 16)
    ink, face = (30, 50, 100), (70, 120, 200)
    rect(px, 1, 1, 14, 14, face)
    frame(px, 1, 1, 14, 14, ink)
    # A light highlight along the top and left inner edge.
    for i in range(2, 14):
        px[2][i] = px[i][2] = mix(face, (255, 255, 255), 0.4)
    pattern(px, 3, 4, NOTES, (255, 255, 255))
    return px


def media_folder():
    px = canvas(16, 16)
    edge, back, front = (140, 100, 10), (230, 180, 60), (250, 212, 100)
    rect(px, 0, 2, 6, 4, back)
    rect(px, 0, 4, 15, 14, back)
    rect(px, 1, 6, 15, 14, front)
    for x in range(0, 7):
        px[2][x] = edge
    for x in range(6, 16):
        px[4][x] = edge
    for x in range(0, 16):
        px[6][x] = edge
        px[14][x] = edge
    for y in range(2, 15):
        px[y][0] = edge
    for y in range(4, 15):
        px[y][15] = edge
    pattern(px, 5, 8, SMALL_NOTES, (20, 50, 140))
    return px


def cd_set():
    px = canvas(16, 16)
    face, rim, sheen = (190, 198, 210), (44, 50, 62), (250, 252, 255)
    disc(px, 6, 6, 5.45, face, rim, hole=1.0, hub=2.2, sheen=sheen)
    disc(px, 10, 10, 5.45, face, rim, hole=1.0, hub=2.2, sheen=sheen)
    return px


def vinyl():
    px = canvas(16, 16)
    for y in range(16):
        for x in range(16):
            d = dist(x, y, 8, 8)
            if d > 7.45:
                continue
            if d > 6.45:
                px[y][x] = (10, 10, 10)
            elif d <= 1.0:
                px[y][x] = MAGENTA
            elif d <= 3.0:
                px[y][x] = (210, 40, 40)
            elif d <= 3.8:
                px[y][x] = (10, 10, 10)
            else:
                # Grooves: alternating rings, a sheen on the upper left where light falls.
                groove = int(d * 1.6) % 2 == 0
                light = 0.3 if (x + y) < 12 else 0.0
                px[y][x] = mix((20, 20, 24) if groove else (96, 96, 106), (220, 220, 230), light)
    return px


def cassette():
    px = canvas(16, 16)
    ink, shell, label = (30, 30, 36), (90, 92, 104), (250, 238, 190)
    rect(px, 0, 2, 15, 13, shell)
    frame(px, 0, 2, 15, 13, ink)
    # The label, its dark window and the two reels seen through it.
    rect(px, 2, 3, 13, 10, label)
    rect(px, 3, 4, 12, 9, (60, 46, 40))
    for cx in (5.0, 11.0):
        for y in range(4, 10):
            for x in range(3, 13):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - 7.0)
                if d <= 2.2:
                    px[y][x] = (255, 255, 255)
                if d <= 0.8:
                    px[y][x] = ink
    # The head opening at the bottom edge.
    for x in range(3, 13):
        px[11][x] = ink
    px[12][3] = px[12][12] = ink
    for x in range(4, 12):
        px[12][x] = mix(shell, (255, 255, 255), 0.3)
    return px


def film():
    px = canvas(16, 16)
    ink = (24, 24, 30)
    rect(px, 0, 1, 15, 14, ink)
    # Sprocket holes along the top and bottom, a bright frame between them.
    for x in range(1, 15, 4):
        rect(px, x, 2, x + 1, 2, (235, 235, 235))
        rect(px, x, 13, x + 1, 13, (235, 235, 235))
    for y in range(4, 12):
        for x in range(1, 15):
            px[y][x] = mix((70, 130, 220), (170, 215, 255), (11 - y) / 7)
    # A play triangle in the frame.
    for i, (y0, y1) in enumerate(((5, 10), (6, 9), (7, 8))):
        for y in range(y0, y1 + 1):
            px[y][6 + i] = (255, 255, 255)
    return px


def minidisc():
    px = canvas(16, 16)
    ink, shell = (20, 60, 70), (80, 170, 190)
    rect(px, 1, 0, 14, 15, shell)
    frame(px, 1, 0, 14, 15, ink)
    # The cut corner at the top left.
    px[0][1] = px[0][2] = px[1][1] = MAGENTA
    px[1][2] = px[0][3] = px[2][1] = ink
    # The disc inside the shell, and the shutter over its lower part.
    for y in range(16):
        for x in range(16):
            d = dist(x, y, 8, 8.5)
            if 4.6 < d <= 5.5 or d <= 1.5:
                px[y][x] = mix(shell, ink, 0.6)
            elif d <= 4.6:
                px[y][x] = mix(shell, (255, 255, 255), 0.55)
    rect(px, 2, 12, 13, 14, (205, 208, 214))
    for x in range(2, 14):
        px[11][x] = ink
    # The label stripe at the top.
    rect(px, 5, 1, 12, 2, (250, 250, 250))
    return px


def other_medium():
    px = canvas(16, 16)
    ink, face = (70, 60, 50), (215, 200, 170)
    rect(px, 1, 1, 14, 14, face)
    frame(px, 1, 1, 14, 14, ink)
    pattern(px, 5, 3, QUESTION, (40, 40, 40))
    return px


def type_icons():
    return strip([unknown_disc(), cd(), recordable_cd(), sleeve(), media_folder(), cd_set(), vinyl(),
                  cassette(), film(), minidisc(), other_medium()])


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pictures")
    if len(sys.argv) > 1:
        out = sys.argv[1]
    write_bmp(os.path.join(out, "bitmap_128.bmp"), expand_glyphs())
    write_bmp(os.path.join(out, "bitmap_204.bmp"), type_icons())


if __name__ == "__main__":
    main()
