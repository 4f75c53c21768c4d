#!/usr/bin/env bash
# tests/maps/make_maps.sh
# Writes the test maps with Tiled itself (Debian's `tiled`, headless), from the sources in
# src/: the tile sheets (src/images.py), the tilesets (tiles.tsx, props.tsx), and each map
# in every layer encoding Tiled writes: src/encode.py puts the source's CSV data in the
# encoding, Tiled reads it and writes the map out again (Tiled keeps the encoding a map
# was read in), so every committed map is Tiled's own output. The tests check each
# encoding's cells against the CSV data of MAP-csv.tmx. Needs tiled, python3 and zstd.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$here/src
work=$(mktemp -d)
trap 'rm -rf "$work" "$src"/.encoded-*.tmx' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work HOME=$work

python3 "$src/images.py" "$here"
for set in tiles props; do
  tiled --export-tileset tsx "$src/$set.tsx" "$here/$set.tsx"
done
for map in level infinite; do
  for encoding in csv xml base64 zlib gzip zstd; do
    # Beside the source, so that its relative paths to the tilesets still hold.
    python3 "$src/encode.py" "$src/$map.tmx" "$encoding" >"$src/.encoded-$map-$encoding.tmx"
    tiled --export-map tmx "$src/.encoded-$map-$encoding.tmx" "$here/$map-$encoding.tmx"
  done
done
