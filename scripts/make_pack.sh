#!/usr/bin/env bash
# Redraws assets/png/ and rebuilds bin/test.spk from assets/test-pack.txt.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/build.sh build-release draw_assets spk >/dev/null
mkdir -p assets/png
build-release/assets/draw_assets assets/png
build-release/tools/spk build bin/test.spk --manifest assets/test-pack.txt
build-release/tools/spk list bin/test.spk
# The examples carry their own copies of the pictures they pack.
cp assets/png/tamsel-char.png examples/hello/hero.png
cp assets/png/font-mini.png examples/hello/font.png
cp assets/png/tamsel-char.png examples/tilemap/hero.png
cp assets/png/font-mini.png examples/tilemap/font.png
cp assets/png/tiles.png examples/tilemap/tiles.png
