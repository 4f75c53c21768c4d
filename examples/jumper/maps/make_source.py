#!/usr/bin/env python3
# Writes the level's source (maps/level.tmx) from the plan below; make_assets.sh then has
# Tiled read it and write it out as the map the game loads (level.tmx).
# Cells: '.' sky, '#' earth (solid), '%' bricks (solid), '=' plank (one-way: the property
# `oneway` lets a runner jump up through it and stand on it).
# Objects (group "things"), in cells: the hero's start, the coins, and each slime's
# rectangle, the stretch it patrols.
import os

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
    rows = plan.strip().splitlines()
    height, width = len(rows), len(rows[0])
    csv = ",\n".join(",".join(str(TILES[c]) for c in row) for row in rows)
    objects = "\n".join(
        f'  <object id="{i + 1}" name="{name}" type="{kind}" x="{c * 16}" y="{r * 16}" width="{w * 16}" height="{h * 16}"/>'
        for i, (name, kind, c, r, w, h) in enumerate(things))
    solid = '<properties><property name="solid" type="bool" value="true"/></properties>'
    oneway = '<properties><property name="oneway" type="bool" value="true"/></properties>'
    with open(path, "w") as out:
        out.write(f"""<?xml version="1.0" encoding="UTF-8"?>
<map version="1.8" orientation="orthogonal" renderorder="right-down" width="{width}" height="{height}" tilewidth="16" tileheight="16" infinite="0" nextlayerid="3" nextobjectid="{len(things) + 1}">
 <tileset firstgid="1" name="jumper-tiles" tilewidth="16" tileheight="16" tilecount="4" columns="4">
  <image source="../jumper-tiles.png" width="64" height="16"/>
  <tile id="1">{solid}</tile>
  <tile id="2">{solid}</tile>
  <tile id="3">{oneway}</tile>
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
write(os.path.join(here, "level.tmx"), LEVEL, THINGS)
