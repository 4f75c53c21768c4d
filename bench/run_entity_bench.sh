#!/usr/bin/env bash
# bench/run_entity_bench.sh [BUILD_DIR]
# Builds the entity benchmarks (Release, -DTM_BUILD_BENCH=ON) and prints one
# "name value unit" line per figure, for scripts and for the README.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-bench}
if [[ ! -f "$dir/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTM_BUILD_BENCH=ON -DTM_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$dir" -j 2 --target entity_bench entity_draw_bench plain_quads_bench >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$dir/bench/entity_bench" --benchmark_format=json >"$out/pass.json" 2>/dev/null
"$root/tests/headless.sh" "$dir/bench/entity_draw_bench" --benchmark_format=json >"$out/draw.json" 2>/dev/null
"$root/tests/headless.sh" "$dir/bench/plain_quads_bench" --benchmark_format=json >"$out/plain.json" 2>/dev/null
python3 - "$out" <<'PY'
import json, sys, os
d = sys.argv[1]
def runs(name):
    return json.load(open(os.path.join(d, name)))["benchmarks"]
for b in runs("pass.json"):
    n = b["name"].replace("BM_", "")
    print(f"{n} ms_per_pass {b['real_time']:.3f}")
    print(f"{n} us_per_entity {b['per_entity'] * 1e6:.3f}")
draw = runs("draw.json")[0]["real_time"]
plain = runs("plain.json")[0]["real_time"]
print(f"EntityDrawAll/2000 ms_per_frame {draw:.3f}")
print(f"PlainQuads/2000 ms_per_frame {plain:.3f}")
print(f"EntityDrawAll/PlainQuads ratio {draw / plain:.3f}")
PY
