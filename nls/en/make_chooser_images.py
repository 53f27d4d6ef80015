#!/usr/bin/env python3
"""Draws the pictures of the database chooser and the result details dialog, on magenta (the
transparent colour): bitmap 64 (a new catalog: a page with a plus), bitmap 66 (an existing
catalog: a folder) and bitmap 62 (the failure row icon: a warning triangle). Run it to regenerate
them in pictures/. Needs nothing beyond Python.
"""
import os
import sys

from bmp_pictures import MAGENTA, write_bmp

def canvas(w, h):
    return [[MAGENTA] * w for _ in range(h)]


def new_catalog():
    px = canvas(24, 24)
    ink, paper, fold = (70, 70, 80), (255, 255, 255), (200, 205, 215)
    for y in range(2, 22):
        for x in range(4, 18):
            px[y][x] = paper
    for x in range(4, 18):
        px[2][x] = px[21][x] = ink
    for y in range(2, 22):
        px[y][4] = px[y][17] = ink
    # The folded corner: cut away above the diagonal, outlined, shaded below it.
    for i in range(6):
        for x in range(12 + i + 1, 18):
            px[2 + i][x] = MAGENTA
        px[2 + i][12 + i] = ink
    for y in range(2, 8):
        px[y][12] = ink
    for x in range(12, 18):
        px[7][x] = ink
    for y in range(3, 7):
        for x in range(13, 12 + (y - 2)):
            px[y][x] = fold
    # The plus.
    green = (40, 160, 60)
    for y in range(13, 23):
        for x in range(15, 18):
            px[y][x] = green
    for y in range(16, 19):
        for x in range(12, 21):
            px[y][x] = green
    return px


def folder():
    px = canvas(24, 24)
    edge, back, front = (150, 110, 20), (235, 190, 70), (250, 215, 110)
    for y in range(4, 8):
        for x in range(2, 11):
            px[y][x] = back
    for y in range(7, 21):
        for x in range(2, 22):
            px[y][x] = back
    for y in range(10, 21):
        for x in range(3, 22):
            px[y][x] = front
    for x in range(2, 11):
        px[4][x] = edge
    for x in range(10, 22):
        px[7][x] = edge
    for x in range(2, 22):
        px[20][x] = edge
        px[10][x] = edge
    for y in range(4, 21):
        px[y][2] = edge
    for y in range(7, 21):
        px[y][21] = edge
    return px


def warning():
    px = canvas(16, 16)
    yellow, edge, black = (250, 200, 40), (160, 110, 0), (20, 20, 20)
    for y in range(1, 15):
        half = (y - 1) * 7 // 13
        for x in range(7 - half, 9 + half):
            px[y][x] = yellow
        px[y][7 - half] = px[y][8 + half] = edge
    for x in range(0, 16):
        if px[14][x] == yellow:
            px[14][x] = edge
    for y in range(5, 11):
        px[y][7] = px[y][8] = black
    px[12][7] = px[12][8] = black
    return px


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pictures")
    if len(sys.argv) > 1:
        out = sys.argv[1]
    write_bmp(os.path.join(out, "bitmap_64.bmp"), new_catalog())
    write_bmp(os.path.join(out, "bitmap_66.bmp"), folder())
    write_bmp(os.path.join(out, "bitmap_62.bmp"), warning())


if __name__ == "__main__":
    main()
