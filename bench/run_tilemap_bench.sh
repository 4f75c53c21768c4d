#!/usr/bin/env bash
# bench/run_tilemap_bench.sh [BUILD_DIR]
# Builds the tile-map benchmark (Release, -DTM_BUILD_BENCH=ON) and prints one
# "name figure value" line each: medians of five runs, in CPU time, under the headless rig.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-bench}
"$root/scripts/build.sh" "$dir" tilemap_bench >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
export LP_NUM_THREADS=0
"$root/tests/headless.sh" "$dir/bench/tilemap_bench" --benchmark_format=json --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true >"$out" 2>/dev/null
python3 - "$out" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
t = {b["run_name"].replace("BM_", ""): b for b in runs if b.get("aggregate_name") == "median"}
for name, b in t.items():
    print(f"{name} {b['time_unit']}_cpu {b['cpu_time']:.4f}")
# A 1000 x 1000 map must cost what its visible part costs: at most 1.5 times the 20 x 15 map.
print(f"TileMapFrame 1000x1000_over_20x15 {t['TileMapFrame/1000']['cpu_time'] / t['TileMapFrame/20']['cpu_time']:.3f}")
PY
