#!/usr/bin/env bash
# bench/run_entity_bench.sh [BUILD_DIR]
# Builds the entity benchmarks (Release, -DTM_BUILD_BENCH=ON) and prints one
# "name value unit" line per figure, for scripts and for the README.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-bench}
"$root/scripts/build.sh" "$dir" entity_bench entity_draw_bench plain_quads_bench spawn_bench >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Medians of five runs, in CPU time of the calling thread: steadier than wall time on a
# shared machine. llvmpipe rasterizes on the calling thread (LP_NUM_THREADS=0), so the
# drawing figures include the rasterizing.
args=(--benchmark_format=json --benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
export LP_NUM_THREADS=0
"$dir/bench/entity_bench" "${args[@]}" >"$out/pass.json" 2>/dev/null
"$dir/bench/spawn_bench" "${args[@]}" >"$out/spawn.json" 2>/dev/null
"$root/tests/headless.sh" "$dir/bench/entity_draw_bench" "${args[@]}" >"$out/draw.json" 2>/dev/null
"$root/tests/headless.sh" "$dir/bench/plain_quads_bench" "${args[@]}" >"$out/plain.json" 2>/dev/null
python3 - "$out" <<'PY'
import json, sys, os
d = sys.argv[1]
def medians(name):
    runs = json.load(open(os.path.join(d, name)))["benchmarks"]
    return [b for b in runs if b.get("aggregate_name") == "median"]
passes = {}
for b in medians("pass.json"):
    n = b["run_name"].replace("BM_", "")
    passes[n] = b["cpu_time"]
    print(f"{n} ms_per_pass {b['cpu_time']:.3f}")
    print(f"{n} ns_per_entity {b['cpu_time'] * 1e6 / b['entities']:.1f}")
# The pass is linear when an entity costs as much at 4000 as at 1000 (target: at most
# 1.5); the index pays when the full scan costs far more in the same run (target: at
# least 20 at 4000 wanderers; with four maps, at least 1).
w = "EntityPass/Wanderers"
print(f"{w} per_entity_4000_over_1000 {passes[w + '/4000'] / 4 / passes[w + '/1000']:.2f}")
print(f"{w}/4000 full_scan_over_index {passes[w + 'FullScan/4000'] / passes[w + '/4000']:.1f}")
t = "EntityPass/TileMaps"
print(f"{t}/1000 full_scan_over_index {passes[t + 'FullScan/1000'] / passes[t + '/1000']:.1f}")
# An enter handler filling a fresh table: linear when 8000 cost about 8 times 1000
# (target: at most about 10).
spawns = {b["run_name"].replace("BM_", ""): b["cpu_time"] for b in medians("spawn.json")}
for n, ms in spawns.items():
    print(f"{n} ms_per_entry {ms:.3f}")
print(f"EnterSpawns 8000_over_1000 {spawns['EnterSpawns/8000'] / spawns['EnterSpawns/1000']:.1f}")
draw = medians("draw.json")[0]["cpu_time"]
plain = medians("plain.json")[0]["cpu_time"]
print(f"EntityDrawAll/2000 ms_per_frame {draw:.3f}")
print(f"PlainQuads/2000 ms_per_frame {plain:.3f}")
print(f"EntityDrawAll/PlainQuads ratio {draw / plain:.3f}")
PY
