#!/usr/bin/env bash
# bench/run_replay_bench.sh [SECONDS] [BUILD_DIR]
# Builds the recording benchmark (Release, -DTM_BUILD_BENCH=ON) and plays Moor for SECONDS
# (60 unless given) at 120 passes a second and free-running under the headless rig, each
# run recorded and replayed: one "name value" line per figure (a minute's bytes at each rate,
# the replay's share of the played time, whether every check agreed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
dir=${2:-$root/build-bench}
"$root/scripts/build.sh" "$dir" replay_bench moor >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$dir"/examples/moor/*.spk "$dir"/examples/moor/*.tmx "$dir"/examples/moor/*.wav "$dir"/examples/moor/*.ogg "$work"
cd "$work"
"$root/tests/headless.sh" "$dir/bench/replay_bench" "$seconds" 2>/dev/null
