#!/usr/bin/env python3
# Writes the two level sources (maps/level1.tmx, maps/level2.tmx) from the plans below;
# make_assets.sh then has Tiled read each one and write it out as the map the game loads.
# Cells: '.' heather, '#' standing stone, '~' bog (both solid), '=' flagstones.
# Objects (group "things"): hero, gem and cairn (the way out) are tiles wide; a wisp's
# rectangle is the stretch it patrols, along its longer side; a bogle follows the hero.
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "assets", "art"))
from pixel_art import write_plan_tmx  # noqa: E402

TILES = {".": 1, "#": 2, "~": 3, "=": 4}

LEVEL1 = """
####################
#......~~~....#....#
#......~~~....#....#
#......~~~.........#
#...####...~~~~....#
#..........~~~~.####
#==================#
#==================#
#==================#
#.....####.........#
#.....#..#...~~~~..#
#.....#..#...~~~~..#
#..~~.........~~...#
#..~~..............#
####################
"""
LEVEL1_THINGS = [
    ("hero", "hero", 1, 7, 1, 1),
    ("gem", "gem", 4, 7, 1, 1),
    ("gem", "gem", 3, 2, 1, 1),
    ("gem", "gem", 17, 2, 1, 1),
    ("gem", "gem", 3, 10, 1, 1),
    ("gem", "gem", 17, 11, 1, 1),
    ("gem", "gem", 9, 13, 1, 1),
    ("wisp", "wisp", 8, 7, 6, 1),
    ("wisp", "wisp", 12, 1, 1, 4),
    ("cairn", "cairn", 18, 7, 1, 1),
]

LEVEL2 = """
####################
#..................#
#.~~~..........~~~.#
#.~~~...####...~~~.#
#..........#.......#
#..........#...~~~.#
#=====.....#.......#
#=====.............#
#=====......##.....#
#...........##.~~..#
#..~~~.........~~..#
#..~~~....###......#
#.........#........#
#.........#......==#
####################
"""
LEVEL2_THINGS = [
    ("hero", "hero", 1, 7, 1, 1),
    ("gem", "gem", 7, 2, 1, 1),
    ("gem", "gem", 17, 4, 1, 1),
    ("gem", "gem", 5, 12, 1, 1),
    ("gem", "gem", 14, 11, 1, 1),
    ("bogle", "bogle", 6, 7, 1, 1),
    ("bogle", "bogle", 16, 6, 1, 1),
    ("wisp", "wisp", 12, 1, 6, 1),
    ("cairn", "cairn", 18, 13, 1, 1),
]


def write(path, plan, things):
    write_plan_tmx(path, plan, TILES, things, "moor-tiles", {1: "solid", 2: "solid"})


here = os.path.dirname(os.path.abspath(__file__))
write(os.path.join(here, "level1.tmx"), LEVEL1, LEVEL1_THINGS)
write(os.path.join(here, "level2.tmx"), LEVEL2, LEVEL2_THINGS)
