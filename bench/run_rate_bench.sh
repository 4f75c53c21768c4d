#!/usr/bin/env bash
# bench/run_rate_bench.sh [SECONDS] [FPS] [HZ] [BUILD_DIR] [FRAME]
# Builds the rate benchmark (Release, -DTM_BUILD_BENCH=ON) and runs a simple game at a frame
# limit and a logic rate (defaults 60 and 120) under the headless rig: frames and passes a
# second, the clock against the wall, and the CPU the process used as a share of one core.
# FRAME "lean" runs the game with a 2D game's frame (video_set_3d_stage(0)); "3d" (the
# default) with the engine's default frame.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-5}
fps=${2:-60}
hz=${3:-120}
dir=${4:-$root/build-bench}
frame=${5:-3d}
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$dir" rate_bench >/dev/null
"$root/tests/headless.sh" "$dir/bench/rate_bench" "$seconds" "$fps" "$hz" "$frame"
