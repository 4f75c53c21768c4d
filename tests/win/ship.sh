#!/usr/bin/env bash
# tests/win/ship.sh WORK
# A game outside the engine's tree for Windows, as a user makes one: tests/package/game (its
# pack, a Tiled map, a folder of sounds and the engine's TrueType font, all through one
# tessermoor_add_game call) configured with the toolchain file against the installed
# engine, build-win/prefix, and its zip built; the zip unpacked alone into WORK/player and
# the game played under Wine from another folder: its window opens, every file it reads
# beside itself loads, and Escape ends it in order. Prints "N passed, N failed" at the end.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$1
jobs=${TM_JOBS:-$(nproc 2>/dev/null || echo 2)}
source "$root/tests/win/play.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work"

# The game's sources, with pictures, a map and sounds of the tree; built unoptimized, as
# the desktop's package check builds (what is checked is how it finds and links the engine).
cp -r "$root/tests/package/game" src
cp "$root/examples/hello/hero.png" "$root/examples/hello/font.png" "$root/examples/level/level.tmx" src
cp -r "$root/tests/sounds" src/sounds
build() {
  cmake -S src -B build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_PREFIX_PATH="$root/build-win/prefix" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 &&
    cmake --build build -j "$jobs" --target all ship_package
} >build.log 2>&1
what="configured with the toolchain file and built with its zip" check build || cat build.log
zip=build/ship-windows-x86_64.zip
mkdir player elsewhere
(cd player && cmake -E tar xf "../$zip") 2>/dev/null
what="the zip holds one folder, ship" check [ "$(ls player)" = ship ]
game=$work/player/ship
holds() {
  local file
  for file in ship.exe SDL.dll SDL_mixer.dll SDL_ttf.dll ship.spk DejaVuSans.ttf level.tmx sounds/beep440.wav \
              sounds/tone880.ogg README.txt licences/libsdl1.2.txt; do
    [[ -e $game/$file ]] || { echo "     not in the zip: $file"; return 1; }
  done
}
what="it holds the program, SDL's DLLs, the game's files and the licences" check holds

# Started from another folder: its files are found beside the program.
cd elsewhere
play_start "Shipped Tessermoor" "$game/ship.exe"
loaded() { grep -q "Font 'DejaVuSans.ttf' loaded" tmlog.txt 2>/dev/null && grep -q "beep440.wav' as sound" tmlog.txt; }
what="its font and its sound load (and the rest without an error)" check until_ok 30 loaded
play_quit
play_done
