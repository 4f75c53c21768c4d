# What the project's art scripts share, with nothing but Python's standard library: an RGBA
# PNG drawn from a function of its pixels (or a strip of frames), a hash for speckle, and a
# Tiled map source written from a plan of characters. The examples' make_art.py and maps
# scripts, the bunnymark's pictures and the test maps' sheets import it; each script says how
# it finds this folder.
import struct
import zlib

CLEAR = (0, 0, 0, 0)


def write_png(path, width, height, pixel, level=9):
    """pixel(x, y) -> (r, g, b, a) for every pixel of an RGBA image; level is zlib's."""
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, level)) + chunk(b"IEND", b""))


def write_strip(path, frames, w, h, draw):
    """A row of `frames` frames of w x h: draw(frame, x, y) -> (r, g, b, a) within a frame."""
    write_png(path, frames * w, h, lambda x, y: draw(x // w, x % w, y))


def noise(x, y, seed=0):
    """A repeatable 16-bit hash of a pixel, for speckle that looks random."""
    return (x * 374761393 + y * 668265263 + seed * 1442695041) & 0xFFFF


def write_plan_tmx(path, plan, tiles, things, tileset, tile_properties):
    """Writes a 16 x 16 Tiled map source from a plan of characters.

    plan: rows of characters, one a cell; tiles: character -> tile number (1 on);
    things: (name, type, column, row, width, height) objects in cells, in group "things";
    tileset: the sheet's name, its PNG one folder up (four tiles in a row);
    tile_properties: tile id (0 on) -> the name of its one bool property ("solid").
    """
    rows = plan.strip().splitlines()
    height, width = len(rows), len(rows[0])
    csv = ",\n".join(",".join(str(tiles[c]) for c in row) for row in rows)
    objects = "\n".join(
        f'  <object id="{i + 1}" name="{name}" type="{kind}" x="{c * 16}" y="{r * 16}" width="{w * 16}" height="{h * 16}"/>'
        for i, (name, kind, c, r, w, h) in enumerate(things))
    props = "".join(
        f'  <tile id="{tile}"><properties><property name="{name}" type="bool" value="true"/></properties></tile>\n'
        for tile, name in sorted(tile_properties.items()))
    with open(path, "w") as out:
        out.write(f"""<?xml version="1.0" encoding="UTF-8"?>
<map version="1.8" orientation="orthogonal" renderorder="right-down" width="{width}" height="{height}" tilewidth="16" tileheight="16" infinite="0" nextlayerid="3" nextobjectid="{len(things) + 1}">
 <tileset firstgid="1" name="{tileset}" tilewidth="16" tileheight="16" tilecount="4" columns="4">
  <image source="../{tileset}.png" width="64" height="16"/>
{props} </tileset>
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
