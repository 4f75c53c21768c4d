#!/usr/bin/env python3
# Draws the level's tile sheet, level-tiles.png: four 16 x 16 tiles in a row (grass, wall,
# water, flowers), with nothing but Python's standard library. Run from this folder.
import struct
import zlib

GRASS, WALL, WATER, FLOWERS = range(4)


def tile_colour(tile, x, y):
    if tile == GRASS:
        return (60, 140 + (x * 7 + y * 13) % 20, 60)
    if tile == WALL:
        mortar = y % 8 == 7 or (x + (8 if y // 8 % 2 else 0)) % 16 == 15
        return (90, 90, 100) if mortar else (150, 110, 80)
    if tile == WATER:
        return (40, 80 + (y * 5 + x) % 30, 190) if (x + 2 * y) % 11 else (180, 210, 250)
    petal = (x % 8 in (3, 4)) and (y % 8 in (3, 4))
    return (230, 200, 60) if petal else (60, 150, 60)


def main():
    width, height = 64, 16
    rows = b""
    for y in range(height):
        rows += b"\0" + b"".join(bytes(tile_colour(x // 16, x % 16, y) + (255,)) for x in range(width))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open("level-tiles.png", "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


main()
