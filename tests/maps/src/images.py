#!/usr/bin/env python3
# Draws the test maps' tile sheets as PNG files, with nothing but the standard library:
#   images.py OUT_DIR
# tiles.png: 4 x 2 tiles of 16 x 16, each one flat colour (tile n has red 16 * (n + 1)).
# props.png: 2 x 2 tiles of 16 x 16 with a 1-pixel margin and 2 pixels between tiles.
import struct
import sys
import zlib


def write_png(path, width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def tiles(x, y):
    n = (y // 16) * 4 + x // 16
    return (16 * (n + 1), 40, 200 - 20 * n, 255)


def props(x, y):
    # Margin and spacing are magenta, so a cut that misses them shows.
    inside = lambda v: 1 <= v < 17 or 19 <= v < 35
    if not (inside(x) and inside(y)):
        return (255, 0, 255, 255)
    n = (0 if y < 18 else 2) + (0 if x < 18 else 1)
    return (10, 60 * (n + 1), 10 + n, 255)


out = sys.argv[1]
write_png(out + "/tiles.png", 64, 32, tiles)
write_png(out + "/props.png", 36, 36, props)
