#!/usr/bin/env python3
# Draws the test maps' tile sheets as PNG files, with nothing but the standard library:
#   images.py OUT_DIR
# tiles.png: 4 x 2 tiles of 16 x 16, each one flat colour (tile n has red 16 * (n + 1)).
# props.png: 2 x 2 tiles of 16 x 16 with a 1-pixel margin and 2 pixels between tiles.
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "assets", "art"))
from pixel_art import write_png  # noqa: E402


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
write_png(out + "/tiles.png", 64, 32, tiles, level=-1)
write_png(out + "/props.png", 36, 36, props, level=-1)
