#!/usr/bin/env bash
# bench/run_overlap_bench.sh [BUILD_DIR]
# Builds the overlap benchmark (Release, -DTM_BUILD_BENCH=ON) and prints one
# "name figure value" line per figure, for scripts and for the README.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-bench}
"$root/scripts/build.sh" "$dir" overlap_bench >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# Medians of five runs, in CPU time of the calling thread.
"$dir/bench/overlap_bench" --benchmark_format=json --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true >"$out" 2>/dev/null
python3 - "$out" <<'PY'
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"]
ms = {}
for b in runs:
    n = b["run_name"].replace("BM_", "")
    ms[n] = b["cpu_time"]
    print(f"{n} ms_per_pass {b['cpu_time']:.3f}")
    print(f"{n} ns_per_entity {b['cpu_time'] * 1e6 / b['entities']:.1f}")
    print(f"{n} hits_per_pass {b['hits_per_pass']:.0f}")
# Linear when an entity costs as much at 4000 as at 1000 (target: at most 1.5); the grid
# pays when the full scan costs far more in the same run (target: at least 20 at 4000).
print(f"Overlap/Grid per_entity_4000_over_1000 {ms['Overlap/Grid/4000'] / 4 / ms['Overlap/Grid/1000']:.2f}")
print(f"Overlap/4000 full_scan_over_grid {ms['Overlap/FullScan/4000'] / ms['Overlap/Grid/4000']:.1f}")
print(f"Overlap/1000 full_scan_over_grid {ms['Overlap/FullScan/1000'] / ms['Overlap/Grid/1000']:.1f}")
for l in ("Overlap/GridThirdLarge", "Overlap/GridAll", "Overlap/GridAllThirdLarge"):
    print(f"{l} per_entity_4000_over_1000 {ms[l + '/4000'] / 4 / ms[l + '/1000']:.2f}")
print(f"Overlap/4000 full_scan_all_over_grid_all {ms['Overlap/FullScanAll/4000'] / ms['Overlap/GridAll/4000']:.1f}")
PY
