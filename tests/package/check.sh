#!/usr/bin/env bash
# tests/package/check.sh SOURCE_DIR WORK_DIR EXAMPLE_CHECK
# The engine as another project uses it. In WORK_DIR (made afresh):
# 1. builds the engine alone and installs it into a prefix;
# 2. builds a copy of examples/hello outside the tree with find_package(Tessermoor),
#    runs it headless and checks what it shows and its log; builds examples/level the
#    same way, its tileset packed from the Tiled map by the installed spk;
# 3. builds tests/package/game (its pack, a map, a folder of sounds and the engine's TrueType
#    font through one tessermoor_add_game call) outside the tree, and its zip: unpacks the zip
#    alone, runs the game from another folder and checks from its memory map that every
#    library the zip carries (SDL 1.2, SDL2, SDL_mixer and its codecs, SDL_ttf, pugixml)
#    is loaded from the zip's folder, none from the system;
# 4. compiles the hello-world game with the flags of the pkg-config file;
# 5. builds the game of step 3 again in a project that adds the engine with
#    add_subdirectory, and runs it from its build folder.
set -euo pipefail
src=$(cd "$1" && pwd); work=$2; checker=$(realpath "$3")
jobs=${TM_JOBS:-$(nproc 2>/dev/null || echo 2)}
rm -rf "$work"
mkdir -p "$work"
cd "$work"
step() { echo "== $*"; }
# What is checked is how a project finds, builds and links the engine, not its speed: the
# builds here are unoptimized (a third of the compile time of a Release build).
build_type=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0)
quiet() { "$@" >"$work/last.log" 2>&1 || { cat "$work/last.log"; return 1; }; }
# The games run as fast as they can draw: Mesa's software renderer draws on the game's own
# thread, not on a worker for each core, which halves what a run costs.
export LP_NUM_THREADS=0

step "engine: build and install"
quiet cmake -S "$src" -B engine-build "${build_type[@]}" -DTM_BUILD_TESTS=OFF -DTM_BUILD_TOUR=OFF \
  -DTM_BUILD_TESTSUITE=OFF -DTM_BUILD_EXAMPLES=OFF
quiet cmake --build engine-build -j "$jobs"
quiet cmake --install engine-build --prefix "$work/prefix"
for f in include/tessermoor/tessermoor.h lib/libtessermoor.a bin/spk lib/cmake/Tessermoor/TessermoorConfig.cmake \
  lib/cmake/Tessermoor/TessermoorGame.cmake lib/pkgconfig/tessermoor.pc share/tessermoor/lsan.supp; do
  [[ -e prefix/$f ]] || { echo "not installed: $f"; exit 1; }
done
if find prefix/include -name '*_internal.h' | grep -q .; then echo "internal headers installed"; exit 1; fi
# A game's include path is <prefix>/include alone: no bare folder beside tessermoor/ that
# could clash with a game's own, and no public header that pulls in the whole of SDL.
if [[ $(ls prefix/include) != tessermoor ]]; then echo "installed beside tessermoor/: $(ls prefix/include)"; exit 1; fi
if grep -rn '#include <SDL\.h>' prefix/include; then echo "a public header includes SDL.h"; exit 1; fi

step "outside project: find_package(Tessermoor)"
cp -r "$src/examples/hello" hello-src
quiet cmake -S hello-src -B hello-build -DCMAKE_PREFIX_PATH="$work/prefix" "${build_type[@]}"
quiet cmake --build hello-build -j "$jobs"
(cd hello-build && "$src/tests/headless.sh" "$checker" ./hello "Hello Tessermoor")

step "outside project: a level from Tiled, packed with the installed spk --tmx"
cp -r "$src/examples/level" level-src
quiet cmake -S level-src -B level-build -DCMAKE_PREFIX_PATH="$work/prefix" "${build_type[@]}"
quiet cmake --build level-build -j "$jobs"
quiet "$work/prefix/bin/spk" list level-build/level.spk
grep -q '^  level  *4 frames *16 x 16$' "$work/last.log" || { cat "$work/last.log"; echo "level.spk lacks the tileset"; exit 1; }

step "outside project: tessermoor_add_game, and its zip played unpacked alone"
# The game's sources, with pictures, a map and sounds of the tree.
cp -r "$src/tests/package/game" ship-src
cp "$src/examples/hello/hero.png" "$src/examples/hello/font.png" "$src/examples/level/level.tmx" ship-src
cp -r "$src/tests/sounds" ship-src/sounds
quiet cmake -S ship-src -B ship-build -DCMAKE_PREFIX_PATH="$work/prefix" "${build_type[@]}"
quiet cmake --build ship-build -j "$jobs" --target all ship_package
zip=ship-build/ship-linux-$(uname -m).zip
[[ -f $zip ]] || { echo "no $zip"; exit 1; }
mkdir player elsewhere
(cd player && unzip -q "../$zip")
[[ $(ls player) == ship ]] || { echo "the zip holds more than its one folder: $(ls player)"; exit 1; }
game=$work/player/ship
for f in ship ship.spk DejaVuSans.ttf level.tmx sounds/beep440.wav sounds/tone880.ogg README.txt; do
  [[ -e $game/$f ]] || { echo "not in the zip: $f"; exit 1; }
done
# The player's README is prose wrapped at 90 columns: no line starts or ends with a blank.
if grep -nE '^ | $' "$game/README.txt" || awk 'length > 90 { long = 1 } END { exit !long }' "$game/README.txt"; then
  cat "$game/README.txt"; echo "README.txt is not wrapped cleanly"; exit 1
fi
(cd elsewhere && "$src/tests/headless.sh" "$checker" --maps "$work/maps.txt" "$game/ship" "Shipped Tessermoor")
# Each library of the zip is mapped from its folder, under no name from anywhere else.
mapped=$(grep -o '/[^ ]*\.so[^ ]*$' maps.txt | sort -u)
bundled=$(ls "$game/lib" | grep '\.so')
for lib in libSDL-1.2.so libSDL2-2.0.so libSDL_mixer-1.2.so libSDL_ttf-2.0.so libpugixml.so libvorbisfile.so; do
  grep -q "^$game/lib/$lib" <<<"$mapped" || { echo "$lib is not loaded from the zip's folder"; exit 1; }
done
for lib in $bundled; do
  stem=${lib%%.so*}
  if outside=$(grep "/$stem\.so" <<<"$mapped" | grep -v "^$game/lib/"); then
    echo "loaded from outside the zip's folder: $outside"; exit 1
  fi
done
echo "ok   $(wc -w <<<"$bundled") libraries of the zip, each loaded from its folder"

step "pkg-config"
export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
version=$(awk '/^#define TESSERMOOR_VERSION_(MAJOR|MINOR|PATCH) /{v = v (v == "" ? "" : ".") $3} END {print v}' \
  "$src/engine/tessermoor.h")
[[ $(pkg-config --modversion tessermoor) == "$version" ]] || { echo "pkg-config version is not $version"; exit 1; }
# shellcheck disable=SC2046
quiet g++ -std=c++20 hello-src/main.cpp -o hello-pc $(pkg-config --cflags --libs tessermoor)

step "add_subdirectory"
mkdir -p sub-src
cat >sub-src/CMakeLists.txt <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(SubdirectoryGame CXX)
add_subdirectory("$src" tessermoor)
add_subdirectory("$work/ship-src" ship)
CMAKE
quiet cmake -S sub-src -B sub-build "${build_type[@]}"
quiet cmake --build sub-build -j "$jobs"
(cd sub-build/ship && "$src/tests/headless.sh" "$checker" ./ship "Shipped Tessermoor")
step "all passed"
