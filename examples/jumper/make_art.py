#!/usr/bin/env python3
# Draws the art of Jumper with nothing but Python's standard library, run from this folder:
#   jumper-tiles.png  the level's tileset, four 16 x 16 tiles in a row: 1 night sky,
#                     2 earth with grass (solid), 3 stone bricks (solid), 4 a wooden plank
#                     (one-way: stood on, jumped up through)
#   hero.png          the runner, one row of 4 frames of 12 x 16, facing right
#   slime.png         the enemy, one row of 3 frames of 16 x 10 (a squash and stretch)
#   coin.png          a pickup, one row of 4 frames of 8 x 8 (a turn)
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "art"))
from pixel_art import CLEAR, noise, write_strip  # noqa: E402


def tile(t, x, y):
    n = noise(x, y, t) % 100
    if t == 0:  # night sky, a star here and there
        return (230, 230, 255, 255) if n == 7 and (x + y) % 3 == 0 else (20, 24, 48, 255)
    if t == 1:  # earth under a band of grass
        if y < 3 or (y == 3 and n < 50):
            return (70, 170 - n % 30, 60, 255)
        return (110 + n % 20, 75 + n % 15, 45, 255)
    if t == 2:  # stone bricks with dark mortar
        mortar = y % 8 == 7 or (x + (8 if y // 8 % 2 else 0)) % 16 == 15
        return (45, 45, 55, 255) if mortar else (120 + n % 20, 115 + n % 20, 125, 255)
    # a plank: the top of the cell, with the sky showing through below it
    if y < 5:
        edge = y == 0 or y == 4 or x % 8 == 7
        return (90, 55, 25, 255) if edge else (170 + n % 25, 120 + n % 20, 60, 255)
    if y < 8 and x % 8 in (2, 5):
        return (90, 55, 25, 255)  # the plank's brackets
    return (20, 24, 48, 255)


def hero(frame, x, y):
    swing = (0, 2, 0, -2)[frame]  # standing, stride, passing, stride the other way
    if 1 <= y <= 5 and 3 <= x <= 8:  # head, facing right
        if y == 3 and x == 7:
            return (20, 20, 30, 255)
        return (240, 200, 160, 255)
    if y == 0 and 3 <= x <= 8 or y == 1 and x in (3, 4):
        return (200, 60, 40, 255)  # a red cap
    if 6 <= y <= 11 and 2 <= x <= 9:
        return (40, 110, 200, 255)  # a blue coat
    if 12 <= y <= 15:
        back, front = 4 - swing // 2, 7 + swing // 2
        if x in (back, back + 1) or x in (front, front + 1):
            return (50, 40, 35, 255)
    return CLEAR


def slime(frame, x, y):
    squash = (0, 1, -1)[frame]
    dx, dy = (x - 7.5) / (7.5 + squash), (y - 9.5) / (9 - 2 * squash)
    if dy > 0 or dx * dx + dy * dy > 1:
        return CLEAR
    if y == 5 + squash and x in (5, 10):
        return (20, 30, 20, 255)  # eyes
    return (90, 210, 90, 255) if y > 3 + squash else (150, 240, 150, 255)


def coin(frame, x, y):
    half = (3.5, 2.5, 1, 2.5)[frame]  # the coin turning: full, narrow, edge on, narrow
    if abs(x - 3.5) > half or abs(y - 3.5) > 3.5 or (abs(x - 3.5) + abs(y - 3.5) > 5 and frame == 0):
        return CLEAR
    return (255, 240, 120, 255) if x < 3.5 else (220, 170, 40, 255)


write_strip("jumper-tiles.png", 4, 16, 16, tile)
write_strip("hero.png", 4, 12, 16, hero)
write_strip("slime.png", 3, 16, 10, slime)
write_strip("coin.png", 4, 8, 8, coin)
