#!/usr/bin/env bash
# Builds and runs every test: the unit and headless tests under AddressSanitizer with
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
scripts/deps.sh

jobs=${TM_JOBS:-$(nproc 2>/dev/null || echo 2)}
# Test programs wait on windows, clocks and sounds much of the time: twice as many run at
# once as there are cores.
test_jobs=$((jobs * 2))
# Each stage's heading says how long the run has taken so far.
stages=()
stage() {
  stages+=("$1")
  echo "== $1 (at ${SECONDS}s)"
}
# The sanitizers' settings, shared with a test run by hand (tests/README.md).
. tests/env.sh

# side NICE COMMAND LOG runs a job beside the stage in front (a build niced, so that what
# that stage needs comes first; the fuzzers); its process id is $! afterwards. Each is a
# process group of its own, so that a failure or the end of the run stops the whole of it.
# A session of its own is also a scheduling group of its own where the kernel groups
# sessions (autogroup): the group's nice is set too, or it would share the machine half
# and half with the stage in front, whatever its processes' nice.
sides=()
side() {
  setsid bash -c 'echo "$1" >/proc/self/autogroup 2>/dev/null || true; exec nice -n "$1" bash -c "$2"' side "$1" "$2" \
    >"$3" 2>&1 &
  sides+=($!)
}
# The run's last line says how the whole of it went, how long it took and the CPU it spent:
# the user and system seconds of every process it waited for.
finish() {
  local status=$? cpu
  for pid in "${sides[@]}"; do kill -- -"$pid" 2>/dev/null || true; done
  # times runs in this shell (a command substitution's subshell would count no children).
  times >"$root/build-times.txt"
  cpu=$(awk 'NR == 2 { t = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); t += p[1] * 60 + p[2] } printf "%d", t }' \
          "$root/build-times.txt")
  rm -f "$root/build-times.txt"
  if [[ $status -eq 0 ]]; then
    echo "== test.sh: every stage passed, in ${SECONDS} s and ${cpu} CPU s"
  else
    echo "== test.sh: FAILED in \"${stages[-1]:-set-up}\" (status $status), after ${SECONDS} s and ${cpu} CPU s"
  fi
}
trap finish EXIT

stage "address + undefined"
# The browser stage's pages (tests/web/run.sh names them) build from the start, the least
# favoured of all: the libraries from Debian's sources are downloads and configure scripts,
# one process at a time, that fill the gaps of the builds and tests in front of them.
side 15 'scripts/build.sh build-web testsuite moor fonts stage ttf_corpus' build-web.log
web=$!
# The Windows build likewise: its libraries cached, the engine, the games and the tests
# cross-built with MinGW-w64.
side 15 'scripts/build.sh build-win' build-win.log
win=$!
scripts/build.sh build-asan
# The fuzzers and the ThreadSanitizer tests compile while the address tests run, which wait
# on windows and clocks much of the time. Only the tests labelled threads run under
# ThreadSanitizer, so only they are built.
side 10 'scripts/build.sh build-fuzz && scripts/build.sh build-tsan threads_tests' build-side.log
side=$!
stage "address + undefined: tests"
(cd build-asan && ctest -j "$test_jobs" --output-on-failure)
wait "$side" || { cat build-side.log; exit 1; }

stage "fuzz, beside the thread tests"
# The fuzzers (one core's work) run beside the ThreadSanitizer tests, which wait on windows
# and clocks much of the time; their output goes to build-fuzz/fuzz.log, shown if one fails.
# libFuzzer writes what it finds into the first directory; the seeds stay read-only.
# Each fuzzer also stops after 30 s: how long a number of runs takes depends on where the
# mutations wander (a map reader that meets maps of millions of cells takes a second or so
# for each, and one seed found hundreds of them).
mkdir -p build-fuzz/corpus build-fuzz/tmx-corpus build-fuzz/sound_corpus build-fuzz/ttf_corpus build-fuzz/replay_corpus
side 0 'build-fuzz/pack_fuzz -runs=20000 -max_total_time=30 build-fuzz/corpus tests/fuzz/corpus &&
        build-fuzz/tmx_fuzz -runs=5000 -max_total_time=30 build-fuzz/tmx-corpus tests/fuzz/tmx &&
        build-fuzz/sound_fuzz -runs=20000 -max_total_time=30 build-fuzz/sound_corpus tests/fuzz/sound_corpus &&
        build-fuzz/text_ttf_fuzz -runs=3000 -max_total_time=30 build-fuzz/ttf_corpus tests/fuzz/ttf_corpus &&
        build-fuzz/replay_fuzz -runs=20000 -max_total_time=30 build-fuzz/replay_corpus tests/fuzz/replay_corpus' \
  build-fuzz/fuzz.log
fuzz=$!

stage "thread: tests"
(
  tm_tsan_env
  cd build-tsan && ctest -j "$test_jobs" --output-on-failure -L threads
) || exit 1
wait "$fuzz" || { cat build-fuzz/fuzz.log; echo "fuzzing found a fault: see above" >&2; exit 1; }

stage "browser, beside the Windows stage"
# The test suite's tour, Moor, a game built outside the tree and the engine's tests built
# for Windows, played under Wine in three lanes of their own Xvfb and prefix (the tour is the
# desktop's own program), beside the browser stage: both wait on windows much of the time.
wait "$win" || { cat build-win.log; exit 1; }
side 0 'tests/win/run.sh build-asan/tests/tour/tour' build-win-stage.log
win_stage=$!
# The local server checked; the showcase game, the test suite, a TrueType example, a game of
# its own window size and the font corpus built for the web and played in headless Chromium.
wait "$web" || { cat build-web.log; exit 1; }
tests/web/run.sh

stage "windows"
wait "$win_stage" || { cat build-win-stage.log; exit 1; }
grep -E "passed, |tests passed|Windows stage" build-win-stage.log
