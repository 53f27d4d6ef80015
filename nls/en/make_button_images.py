#!/usr/bin/env python3
"""Draws the image-button pictures (bitmap 206): eight pairs of 11 x 10 images on magenta, each
pair a normal image and a disabled one. Run it to regenerate pictures/bitmap_206.bmp.

Pairs, by what the buttons that show them do: 0 ellipsis (browse), 1 down triangle (drop-down),
2 right triangle (a button's default: next, a menu that opens beside it), 3 double chevron
(insert a placeholder, a menu of choices), 4 down triangle (move down), 5 up triangle (move up),
6 double chevron to the left, 7 left triangle (previous).
"""
import os
import sys

from PIL import Image

W, H, PAIRS = 11, 10, 8
MAGENTA = (255, 0, 255)
INK = (48, 48, 48)
GRAY = (160, 160, 160)
WHITE = (255, 255, 255)


def shapes():
    def tri_down():
        return [(x, y) for y in range(3, 7) for x in range(2 + (y - 3), 9 - (y - 3))]

    def tri_up():
        return [(x, 9 - y) for (x, y) in tri_down()]

    def tri_right():
        return [(3 + i, y) for i in range(5) for y in range(1 + i, 9 - i)]

    def tri_left():
        return [(W - 1 - x, y) for (x, y) in tri_right()]

    def chevrons():
        pts = []
        for base in (1, 5):
            for i in range(4):
                pts += [(base + i, 1 + i), (base + i, 8 - i), (base + i + 1, 1 + i), (base + i + 1, 8 - i)]
        return pts

    def ellipsis():
        return [(x + dx, y) for x in (1, 4, 7) for dx in (0, 1) for y in (6, 7)]

    def chevrons_left():
        return [(W - 1 - x, y) for (x, y) in chevrons()]

    return [ellipsis(), tri_down(), tri_right(), chevrons(), tri_down(), tri_up(), chevrons_left(), tri_left()]


def main(out):
    strip = Image.new("RGB", (W * 2 * PAIRS, H), MAGENTA)
    for n, pts in enumerate(shapes()):
        normal, disabled = 2 * n * W, (2 * n + 1) * W
        for (x, y) in pts:
            if 0 <= x < W and 0 <= y < H:
                strip.putpixel((normal + x, y), INK)
        # Disabled: gray with a white relief below and to the right, as embossed text is drawn.
        for (x, y) in pts:
            if 0 <= x + 1 < W and 0 <= y + 1 < H:
                strip.putpixel((disabled + x + 1, y + 1), WHITE)
        for (x, y) in pts:
            if 0 <= x < W and 0 <= y < H:
                strip.putpixel((disabled + x, y), GRAY)
    strip.save(out, "BMP")


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "pictures", "bitmap_206.bmp"))
