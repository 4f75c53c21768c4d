#!/usr/bin/env python3
# Writes the two level sources (maps/level1.tmx, maps/level2.tmx) from the plans below;
# make_assets.sh then has Tiled read each one and write it out as the map the game loads.
# Cells: '.' heather, '#' standing stone, '~' bog (both solid), '=' flagstones.
# Objects (group "things"): hero, gem and cairn (the way out) are tiles wide; a wisp's
# rectangle is the stretch it patrols, along its longer side; a bogle follows the hero.
import os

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
    rows = plan.strip().splitlines()
    height, width = len(rows), len(rows[0])
    csv = ",\n".join(",".join(str(TILES[c]) for c in row) for row in rows)
    objects = "\n".join(
        f'  <object id="{i + 1}" name="{name}" type="{kind}" x="{c * 16}" y="{r * 16}" width="{w * 16}" height="{h * 16}"/>'
        for i, (name, kind, c, r, w, h) in enumerate(things))
    with open(path, "w") as out:
        out.write(f"""<?xml version="1.0" encoding="UTF-8"?>
<map version="1.8" orientation="orthogonal" renderorder="right-down" width="{width}" height="{height}" tilewidth="16" tileheight="16" infinite="0" nextlayerid="3" nextobjectid="{len(things) + 1}">
 <tileset firstgid="1" name="moor-tiles" tilewidth="16" tileheight="16" tilecount="4" columns="4">
  <image source="../moor-tiles.png" width="64" height="16"/>
  <tile id="1"><properties><property name="solid" type="bool" value="true"/></properties></tile>
  <tile id="2"><properties><property name="solid" type="bool" value="true"/></properties></tile>
 </tileset>
 <layer id="1" name="ground" width="{width}" height="{height}">
  <data encoding="csv">
{csv}
</data>
 </layer>
 <objectgroup id="2" name="things">
{objects}
 </objectgroup>
</map>
""")


here = os.path.dirname(os.path.abspath(__file__))
write(os.path.join(here, "level1.tmx"), LEVEL1, LEVEL1_THINGS)
write(os.path.join(here, "level2.tmx"), LEVEL2, LEVEL2_THINGS)
