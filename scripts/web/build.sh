#!/usr/bin/env bash
# scripts/web/build.sh FOLDER [TARGET...]
# The web build, as scripts/build.sh build-web runs it: the pack tool for this machine
# (FOLDER/host), the libraries from Debian's sources (FOLDER/libs, built once), then the
# engine and its games with emscripten (FOLDER/wasm), each game a page under FOLDER/site.
# TARGETs (testsuite, moor, ...) limit the games built; none builds every one. Last, the
# engine for the browser is installed into FOLDER/prefix (its library and headers, the
# libraries it links, the page, the package, the pack tool), which a game of its own builds
# against: emcmake cmake -S game -B build -DCMAKE_FIND_ROOT_PATH=FOLDER/prefix
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mkdir -p "$1" && cd "$1" && pwd)
shift
jobs=${TM_JOBS:-$(nproc 2>/dev/null || echo 2)}
# emcc's JavaScript optimizer needs acorn, which Debian keeps with its own node modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
command -v emcmake >/dev/null || { echo "emscripten is missing: scripts/deps.sh web" >&2; exit 1; }

source "$root/scripts/cross.sh"
cross_host_spk "$dir/host" "$jobs"

"$root/scripts/web/libs.sh" "$dir/libs"

if [[ ! -f $dir/wasm/CMakeCache.txt ]]; then
  emcmake cmake -S "$root" -B "$dir/wasm" -G Ninja -DCMAKE_BUILD_TYPE=Release "${tm_compiler_cache[@]}" \
    -DTM_WEB_LIBS="$dir/libs" -DTM_HOST_SPK="$dir/host/tools/spk" -DTM_WEB_SITE_DIR="$dir/site" >/dev/null
elif grep -q '^TM_INSTALL:BOOL=OFF' "$dir/wasm/CMakeCache.txt"; then
  # A folder configured when the web engine was not installed.
  cmake "$dir/wasm" -DTM_INSTALL=ON >/dev/null
fi
[[ $# -eq 0 ]] || cross_read_again "$dir/wasm"
targets=()
for t in "$@"; do targets+=(--target "${t}_page"); done
cmake --build "$dir/wasm" -j "$jobs" "${targets[@]}"
cmake --install "$dir/wasm" --prefix "$dir/prefix" >/dev/null
