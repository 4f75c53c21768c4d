#!/usr/bin/env python3
# Draws the art of Moor with nothing but Python's standard library, run from this folder:
#   moor-tiles.png  the tileset of both maps, four 16 x 16 tiles in a row:
#                   1 heather, 2 standing stone (solid), 3 bog water (solid), 4 flagstones
#   hero.png        the walker, 9 frames of 16 x 16: rows down, right, up (3 steps each)
#   wisp.png        the patrolling marsh light, 3 frames of 12 x 12 (a flicker)
#   bogle.png       the bog creature that follows the hero, 3 frames of 14 x 14
#   gem.png         a pickup, 3 frames of 10 x 10 (a glint)
#   cairn.png       the way out of a level, 3 frames of 16 x 16 (a glow)
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "art"))
from pixel_art import CLEAR, noise, write_strip  # noqa: E402


def tile(t, x, y):
    n = noise(x, y, t) % 100
    if t == 0:  # heather: dull green with purple flecks
        if n < 8:
            return (140, 70, 150, 255)
        return (70, 100 + n % 25, 60, 255)
    if t == 1:  # a standing stone on heather
        dx, dy = x - 7.5, y - 8
        if (dx * dx) / 36 + (dy * dy) / 56 < 1:
            shade = 120 + n % 30 - (20 if dx > 2 else 0)
            return (shade, shade, shade + 10, 255)
        return (60, 90 + n % 20, 55, 255)
    if t == 2:  # bog water
        glint = (x + 3 * y) % 13 == 0
        return (150, 170, 160, 255) if glint else (40, 60 + n % 15, 55, 255)
    # flagstones: grey slabs with dark joints
    joint = y % 8 == 0 or (x + (4 if y // 8 % 2 else 0)) % 8 == 0
    return (70, 70, 65, 255) if joint else (135 + n % 15, 130 + n % 15, 115, 255)


def hero(frame, x, y):
    row, step = divmod(frame, 3)
    swing = (step - 1) * 2  # legs apart, together, apart the other way
    if 2 <= y <= 6 and 5 <= x <= 10:  # head
        if row == 0 and y == 4 and x in (6, 9):
            return (30, 30, 40, 255)  # eyes, facing the player
        if row == 1 and y == 4 and x == 9:
            return (30, 30, 40, 255)
        return (235, 200, 160, 255) if row != 2 else (90, 60, 30, 255)
    if 1 <= y <= 2 and 5 <= x <= 10:
        return (90, 60, 30, 255)  # hair
    if 7 <= y <= 12 and 4 <= x <= 11:
        return (160, 40, 40, 255)  # a red cloak
    if 13 <= y <= 15 and (x in (5 + swing // 2, 6 + swing // 2) or x in (9 - swing // 2, 10 - swing // 2)):
        return (60, 40, 30, 255)
    return CLEAR


def wisp(frame, x, y):
    dx, dy = x - 5.5, y - 5.5
    d = (dx * dx + dy * dy) ** 0.5
    r = 5 - frame * 0.7
    if d > r + 1:
        return CLEAR
    a = max(0, min(255, int(255 * (r + 1 - d) / 2)))
    return (150, 240, 255, a) if d < r / 2 else (60, 160, 255, a)


def bogle(frame, x, y):
    dx, dy = x - 6.5, y - 7 - (frame == 1)
    if (dx * dx) / 42 + (dy * dy) / 40 > 1:
        return CLEAR
    if y in (5, 6) and x in (4, 9):
        return (255, 220, 40, 255)  # eyes
    return (50 + frame * 10, 40, 30, 255)


def gem(frame, x, y):
    if abs(x - 4.5) + abs(y - 4.5) > 4.6:
        return CLEAR
    if (x, y) == (3 + frame, 3):
        return (255, 255, 255, 255)
    return (60, 200, 120, 255) if x + y < 9 else (30, 140, 80, 255)


def cairn(frame, x, y):
    glow = 60 + 60 * frame
    if 3 <= x <= 12 and 1 <= y <= 15 and not (6 <= x <= 9 and 5 <= y <= 15):
        return (150, 140, 120, 255) if (x + y) % 5 else (110, 100, 90, 255)
    if 6 <= x <= 9 and 5 <= y <= 15:
        return (glow, 200, 255, 255)  # light through the arch
    return CLEAR


write_strip("moor-tiles.png", 4, 16, 16, tile)
write_strip("hero.png", 9, 16, 16, hero)
write_strip("wisp.png", 3, 12, 12, wisp)
write_strip("bogle.png", 3, 14, 14, bogle)
write_strip("gem.png", 3, 10, 10, gem)
write_strip("cairn.png", 3, 16, 16, cairn)
