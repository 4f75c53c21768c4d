#!/usr/bin/env bash
# tests/pack_rebuild.sh SOURCE_DIR SPK WORK_DIR
# A pack made with tessermoor_add_pack from a manifest is rebuilt when a PNG the manifest
# names changes, and only then: spk lists what it read in a depfile that the build reads.
set -euo pipefail
src=$1; spk=$2; work=$3
rm -rf "$work"
mkdir -p "$work/project/art"
cp "$src/assets/png/happy-face.png" "$work/project/art/face.png"
cp "$src/assets/png/tiles.png" "$work/project/art/tiles.png"
printf 'pack art\nface=face.png\ntiles=tiles.png:4\n' >"$work/project/art/pack.txt"
cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(PackRebuild NONE)
add_executable(Tessermoor::spk IMPORTED)
set_target_properties(Tessermoor::spk PROPERTIES IMPORTED_LOCATION "$spk")
include("$src/cmake/TessermoorPack.cmake")
tessermoor_add_pack(art_pack OUTPUT art.spk MANIFEST \${CMAKE_CURRENT_SOURCE_DIR}/art/pack.txt)
CMAKE
cd "$work"
cmake -S project -B build >/dev/null
packed() { cmake --build build 2>&1 | grep -c "Packing" || true; }
[[ $(packed) == 1 ]] || { echo "the first build did not pack"; exit 1; }
[[ $(packed) == 0 ]] || { echo "a build with nothing changed packed again"; exit 1; }
sleep 0.2; touch project/art/tiles.png
[[ $(packed) == 1 ]] || { echo "a changed PNG of the manifest did not rebuild the pack"; exit 1; }
[[ $(packed) == 0 ]] || { echo "the pack was built again with nothing changed"; exit 1; }
sleep 0.2; touch project/art/pack.txt
[[ $(packed) == 1 ]] || { echo "a changed manifest did not rebuild the pack"; exit 1; }
echo "pack rebuild: rebuilt after a PNG and the manifest changed, and only then"
