#!/usr/bin/env bash
# The end-to-end tour under the sanitizers: the test suite built with ThreadSanitizer, then
# with AddressSanitizer and UndefinedBehaviorSanitizer, each taken on the tour and ten round
# trips 1 -> 2 -> 3 -> 2 -> 1 that hold the wandering screen a few seconds. Prints the
# reports found (the tour fails on any).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh
trips=${TRIPS:-10}
hold=${HOLD:-3}
# llvmpipe rasterizes on the calling thread: the driver's own worker threads use
# synchronization ThreadSanitizer cannot see into.
export LP_NUM_THREADS=0
export TSAN_OPTIONS="halt_on_error=0:suppressions=$root/tests/tsan.supp"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=0"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=0"

status=0
for san in thread address; do
  dir=build-tour-$san
  scripts/build.sh $dir testsuite tour >/dev/null
  echo "== tour under $san sanitizer, $trips round trips =="
  if tests/headless.sh $dir/tests/tour/tour $dir/testsuite "$root" "$root/$dir/screenshots" "$trips" "$hold" \
      > "$dir/tour.txt" 2>&1; then
    echo "ok: $(tail -n 1 "$dir/tour.txt"), 0 sanitizer reports"
  else
    status=1
    grep -E "^FAIL|^     \|" "$dir/tour.txt" | head -n 100
    echo "FAILED: $(tail -n 1 "$dir/tour.txt") (full output in $dir/tour.txt)"
  fi
done
exit $status
