#!/usr/bin/env bash
# Fuzzes the pack reader for a long while (default 600 s) with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer, starting from the seed corpus.
# Crashes land in fuzz-out/; turn each into a fixture under tests/fuzz/corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh
seconds=${1:-600}
scripts/build.sh build-fuzz >/dev/null
mkdir -p fuzz-out/corpus
build-fuzz/pack_fuzz -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix=fuzz-out/ \
  fuzz-out/corpus tests/fuzz/corpus 2>&1 | tee fuzz-out/last-run.txt | grep -E "^#[0-9]+ +(DONE|INITED)|stat::|ERROR|SUMMARY"
