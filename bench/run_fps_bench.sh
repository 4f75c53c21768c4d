#!/usr/bin/env bash
# bench/run_fps_bench.sh [SECONDS] [BUILD_DIR]
# Builds the frame-rate benchmark (Release, -DTM_BUILD_BENCH=ON) and runs it under the
# headless rig: frames per second of the three screens, and of the wandering screen with
# 500, 1000 and 2000 wanderers against the plain program, one "name figure value" line each.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-5}
dir=${2:-$root/build-bench}
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$dir" fps_bench >/dev/null
# llvmpipe rasterizes on the drawing thread in both programs: the machine has two cores,
# and the engine's logic loop, which never sleeps, keeps one of them.
export LP_NUM_THREADS=0
"$root/tests/headless.sh" "$dir/bench/fps_bench" "$seconds"
