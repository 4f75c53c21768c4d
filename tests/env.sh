# tests/env.sh: the environment the tests run in, for ./test.sh and for running one test by
# hand. Source it from the repository's root or anywhere: `. tests/env.sh`.
# The sanitizers: leaks are errors, but for the system libraries' own (tests/lsan.supp);
# the first report stops the program with its stack.
tm_tests=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$tm_tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:allocator_may_return_null=1"
# Under ThreadSanitizer (set by test.sh for its thread stage, and needed by hand there):
# llvmpipe rasterizes on the calling thread, since the driver's worker threads synchronize
# in ways the sanitizer cannot see, and tsan.supp holds one lock-order report inside SDL2.
tm_tsan_env() {
  export LP_NUM_THREADS=0
  export TSAN_OPTIONS="$TSAN_OPTIONS:suppressions=$tm_tests/tsan.supp"
}
