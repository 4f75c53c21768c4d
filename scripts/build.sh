#!/usr/bin/env bash
# scripts/build.sh FOLDER [TARGET...]
# The one way the scripts build. Each build folder has one configuration, chosen by its
# name below, made the first time and kept; the targets (everything when none are named)
# are then built incrementally. FOLDER may be a path; its last part names the configuration.
#   build-release        Release: the test suite, the pack tool, its tour, the examples
#   build-asan           every test, under AddressSanitizer + UndefinedBehaviorSanitizer
#   build-tsan           every test, under ThreadSanitizer
#   build-bench          Release, with the benchmarks
#   build-fuzz           the fuzz targets (clang, libFuzzer)
#   build-tour-thread, build-tour-address   the test suite and its tour under a sanitizer
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
case $(basename "$dir") in
  build-release) source=$root; options=(-DCMAKE_BUILD_TYPE=Release -DTM_BUILD_TESTS=OFF -DTM_BUILD_TOUR=ON) ;;
  build-asan) source=$root; options=(-DTM_SANITIZE=address) ;;
  build-tsan) source=$root; options=(-DTM_SANITIZE=thread) ;;
  build-bench) source=$root; options=(-DCMAKE_BUILD_TYPE=Release -DTM_BUILD_BENCH=ON -DTM_BUILD_TESTS=OFF) ;;
  build-fuzz) source=$root/tests/fuzz; options=(-DCMAKE_CXX_COMPILER=clang++) ;;
  build-tour-thread) source=$root; options=(-DTM_SANITIZE=thread -DTM_BUILD_TESTS=OFF -DTM_BUILD_TOUR=ON) ;;
  build-tour-address) source=$root; options=(-DTM_SANITIZE=address -DTM_BUILD_TESTS=OFF -DTM_BUILD_TOUR=ON) ;;
  *) echo "scripts/build.sh: no configuration for a folder named $(basename "$dir")" >&2; exit 2 ;;
esac
if [[ ! -f "$dir/CMakeCache.txt" ]]; then
  cmake -S "$source" -B "$dir" "${options[@]}" >/dev/null
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)" "${targets[@]}"
