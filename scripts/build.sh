#!/usr/bin/env bash
# scripts/build.sh FOLDER [TARGET...]
# The one way the scripts build. Each build folder has one configuration: the configure
# preset of CMakePresets.json named as the folder (build-release, build-asan, build-tsan,
# build-bench, build-tour-thread, build-tour-address; build-fuzz in tests/fuzz, a project
# of its own since it needs clang; build-web, the browser build of scripts/web/build.sh;
# build-win, the Windows build of scripts/win/build.sh). It is made the first time and kept; the targets
# (everything when none are named) are then built incrementally. FOLDER may be a path; its
# last part names the preset. TM_JOBS, when set, is how many jobs a build runs at once
# (the machine's processors otherwise).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
preset=$(basename "$dir")
[[ $preset == build-web ]] && exec "$root/scripts/web/build.sh" "$dir" "$@"
[[ $preset == build-win ]] && exec "$root/scripts/win/build.sh" "$dir" "$@"
source=$root
[[ $preset == build-fuzz ]] && source=$root/tests/fuzz
if [[ ! -f "$dir/CMakeCache.txt" ]]; then
  . "$root/scripts/compiler_cache.sh"
  cmake -S "$source" -B "$dir" --preset "$preset" "${tm_compiler_cache[@]}" >/dev/null
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$dir" -j "${TM_JOBS:-$(nproc 2>/dev/null || echo 2)}" "${targets[@]}"
