#!/usr/bin/python3
"""Outside reference for the picture tests: PIL reads and writes the fixture files.

  pil_tool.py dump PATH MODE     print "W H" then one line per row (top first) of hex bytes in
                                 MODE ("RGB" or "RGBA") as PIL decodes the file
  pil_tool.py make KIND PATH     write a small deterministic fixture of the given kind
"""
import struct
import sys
import warnings
import zlib

from PIL import Image


def pattern(w, h, mode):
    img = Image.new(mode, (w, h))
    px = img.load()
    for y in range(h):
        for x in range(w):
            r, g, b = (x * 37 + y * 11) % 256, (x * 5 + y * 53) % 256, (x * y * 7 + 19) % 256
            a = (x * 29 + y * 17) % 256
            if mode == "RGB":
                px[x, y] = (r, g, b)
            elif mode == "RGBA":
                px[x, y] = (r, g, b, a)
            elif mode == "LA":
                px[x, y] = (r, a)
            elif mode == "1":
                px[x, y] = 255 if (x + y) % 3 == 0 else 0
            else:
                px[x, y] = (r + g) % 256
    return img


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_rgb16(path, w, h):
    raw = b""
    for y in range(h):
        raw += b"\0"
        for x in range(w):
            for v in ((x * 4099 + y * 7) % 65536, (y * 3001 + x) % 65536, (x * y * 97) % 65536):
                raw += struct.pack(">H", v)
    data = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 16, 2, 0, 0, 0))
    data += png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b"")
    open(path, "wb").write(data)


def make(kind, path):
    w, h = 13, 7
    if kind == "rgb16":
        return write_rgb16(path, w, h)
    if kind == "palette":
        pattern(w, h, "RGB").quantize(37).save(path, format="PNG")
    elif kind == "palette_trns":
        pattern(w, h, "RGB").quantize(16).save(path, format="PNG", transparency=3)
    elif kind == "palette_1bit":
        pattern(w, h, "RGB").quantize(2).save(path, format="PNG", bits=1)
    elif kind == "rgba":
        pattern(w, h, "RGBA").save(path, format="PNG")
    elif kind == "rgb_interlaced":
        pattern(w, h, "RGB").save(path, format="PNG", interlace=1)
    elif kind == "grey8":
        pattern(w, h, "L").save(path, format="PNG")
    elif kind == "grey1":
        pattern(w, h, "1").save(path, format="PNG")
    elif kind == "grey_alpha":
        pattern(w, h, "LA").save(path, format="PNG")
    elif kind.startswith("bmp_"):
        mode = {"bmp_1": "1", "bmp_8": "L", "bmp_p": "P", "bmp_24": "RGB", "bmp_32": "RGBA"}[kind]
        img = pattern(w, h, "RGB").quantize(50) if mode == "P" else pattern(w, h, mode)
        img.save(path, format="BMP")
    else:
        raise SystemExit("unknown kind " + kind)


def dump(path, mode):
    img = Image.open(path)
    img.load()
    img = img.convert(mode)
    print(img.size[0], img.size[1])
    data = img.tobytes()
    row = img.size[0] * len(mode)
    for y in range(img.size[1]):
        print(data[y * row:(y + 1) * row].hex())


if __name__ == "__main__":
    # Notes about the files go to stderr, which the tests read together with the pixels.
    warnings.simplefilter("ignore")
    if sys.argv[1] == "dump":
        dump(sys.argv[2], sys.argv[3])
    else:
        make(sys.argv[2], sys.argv[3])
