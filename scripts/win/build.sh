#!/usr/bin/env bash
# scripts/win/build.sh FOLDER [TARGET...]
# The Windows build, as scripts/build.sh build-win runs it: the pack tool for this machine
# (FOLDER/host), the libraries from Debian's sources (FOLDER/libs, a link into the cache),
# then the engine, the test suite, the examples and the tests cross-built with MinGW-w64
# (FOLDER/cross), each game a zip FOLDER/GAME-windows-x86_64.zip that runs where it is
# unpacked (tessermoor_add_game's GAME_package). With no TARGET, everything is built and the
# engine installed to FOLDER/prefix (headers, library, the DLLs in bin/, the CMake package);
# TARGETs (testsuite, moor, core_test, ...) limit the build to those, a game with its zip.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mkdir -p "$1" && cd "$1" && pwd)
shift
jobs=${TM_JOBS:-$(nproc 2>/dev/null || echo 2)}
command -v x86_64-w64-mingw32-g++-posix >/dev/null || { echo "MinGW-w64 is missing: scripts/deps.sh win" >&2; exit 1; }

source "$root/scripts/cross.sh"
cross_host_spk "$dir/host" "$jobs"

"$root/scripts/win/libs.sh" "$dir/libs"

if [[ ! -f $dir/cross/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$dir/cross" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" "${tm_compiler_cache[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$dir/libs" -DTM_WIN_LIBS="$dir/libs" \
    -DTM_HOST_SPK="$dir/host/tools/spk" -DTM_WIN_ZIP_DIR="$dir" -DCMAKE_INSTALL_PREFIX="$dir/prefix" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$root/tests/win/wine.sh" >/dev/null
fi
targets=()
if [[ $# -gt 0 ]]; then
  cross_read_again "$dir/cross"
  for t in "$@"; do
    if ninja -C "$dir/cross" -t query "${t}_package" >/dev/null 2>&1; then targets+=(--target "${t}_package")
    else targets+=(--target "$t"); fi
  done
fi
cmake --build "$dir/cross" -j "$jobs" "${targets[@]}"
[[ $# -gt 0 ]] || cmake --install "$dir/cross" >/dev/null
