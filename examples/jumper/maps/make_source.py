#!/usr/bin/env python3
# Writes the level's source (maps/level.tmx) from the plan below; make_assets.sh then has
# Tiled read it and write it out as the map the game loads (level.tmx).
# Cells: '.' sky, '#' earth (solid), '%' bricks (solid), '=' plank (one-way: the property
# `oneway` lets a runner jump up through it and stand on it).
# Objects (group "things"), in cells: the hero's start, the coins, and each slime's
# rectangle, the stretch it patrols.
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "assets", "art"))
from pixel_art import write_plan_tmx  # noqa: E402

TILES = {".": 1, "#": 2, "%": 3, "=": 4}

LEVEL = """
%%%%%%%%%%%%%%%%%%%%
%..................%
%..................%
%..................%
%..................%
%..................%
%..................%
%..................%
%.......=====......%
%..................%
%..................%
%..====.......====.%
%..................%
%..................%
#################..%
"""
THINGS = [
    ("hero", "hero", 1, 13, 1, 1),
    ("coin", "coin", 3, 13, 1, 1),
    ("coin", "coin", 5, 10, 1, 1),
    ("coin", "coin", 10, 7, 1, 1),
    ("coin", "coin", 15, 10, 1, 1),
    ("coin", "coin", 17, 10, 1, 1),
    ("slime", "slime", 10, 13, 6, 1),
    ("slime", "slime", 8, 7, 5, 1),
]


def write(path, plan, things):
    write_plan_tmx(path, plan, TILES, things, "jumper-tiles", {1: "solid", 2: "solid", 3: "oneway"})


here = os.path.dirname(os.path.abspath(__file__))
write(os.path.join(here, "level.tmx"), LEVEL, THINGS)
