#!/usr/bin/env python3
# Draws the bunnymark's two pictures with nothing but Python's standard library, run from
# this folder (the PNGs are kept beside it; run it again only to change them):
#   bunny32.png  a 32 x 32 bunny, shown 64 x 64 pixels on the 640 x 480 window
#   bunny8.png   an 8 x 8 one, shown 16 x 16
# Every pixel is opaque or fully clear, so the blending each program sets up gives the
# same colours, and the programs' screenshots can be compared pixel for pixel.
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "art"))
from pixel_art import CLEAR, write_png  # noqa: E402


FUR = (238, 236, 232, 255)
EAR = (244, 160, 184, 255)
LINE = (70, 52, 64, 255)
EYE = (24, 20, 28, 255)
NOSE = (232, 96, 128, 255)


def inside(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1


def body(x, y):
    """The bunny's silhouette on the 32 x 32 grid, sampled at pixel centres."""
    px, py = x + 0.5, y + 0.5
    return (inside(px, py, 11.5, 8, 3, 7.5) or inside(px, py, 20.5, 8, 3, 7.5)  # ears
            or inside(px, py, 16, 17, 7.5, 6.5)                                  # head
            or inside(px, py, 16, 25.5, 10, 5.5))                                # body


def bunny32(x, y):
    if not body(x, y):
        return CLEAR
    # A dark outline wherever a neighbour is outside the silhouette or the picture.
    for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
        nx, ny = x + dx, y + dy
        if not (0 <= nx < 32 and 0 <= ny < 32) or not body(nx, ny):
            return LINE
    px, py = x + 0.5, y + 0.5
    if inside(px, py, 11.5, 8, 1.3, 5.5) or inside(px, py, 20.5, 8, 1.3, 5.5):
        return EAR
    if y in (15, 16) and x in (12, 13, 18, 19):
        return EYE
    if y == 19 and x in (15, 16):
        return NOSE
    return FUR


ROWS8 = [
    ".ll..ll.",
    ".el..le.",
    ".ef..fe.",
    "lffffffl",
    "lfkffkfl",
    "lffnnffl",
    "lffffffl",
    ".llllll.",
]
COLOURS8 = {".": CLEAR, "l": LINE, "e": EAR, "f": FUR, "k": EYE, "n": NOSE}


def bunny8(x, y):
    return COLOURS8[ROWS8[y][x]]


if __name__ == "__main__":
    write_png("bunny32.png", 32, 32, bunny32)
    write_png("bunny8.png", 8, 8, bunny8)
