#!/usr/bin/env bash
# examples/jumper/make_assets.sh
# Makes Jumper's art (make_art.py) and its level (maps/make_source.py writes the plan, then
# Tiled itself reads it and writes the level.tmx the game loads). The outputs are committed;
# run this again after a change here. Needs python3 and tiled (Debian's, run headless). The
# sounds come from assets/sound/make_sounds.sh in the engine's tree.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$tmp HOME=$tmp
cd "$here"

python3 make_art.py
python3 maps/make_source.py
tiled --export-map tmx maps/level.tmx level.tmx
echo "assets written"
