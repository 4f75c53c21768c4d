#!/usr/bin/env bash
# tests/win/run.sh TOUR
# The Windows stage: the Windows build (build-win, from scripts/build.sh build-win) played
# under Wine. TOUR is the desktop's tour program (tests/tour), which drives any program's
# window through XTest. Three lanes run side by side:
#   - the test suite's tour against testsuite.exe, unpacked from its zip;
#   - Moor, from its zip: its title, Return, and the first level walked until a gem is
#     taken; then a game outside the tree built against build-win/prefix (tests/win/ship.sh);
#   - the engine's test programs labelled "win", through CTest (ctest -j) and
#     tests/win/wine.sh.
# Each lane has a private Xvfb and a Wine prefix and wineserver of its own. The programs of
# one prefix share one Windows desktop, where a window coming to the front sends every other
# window there WM_PALETTEISCHANGING and waits up to two seconds for each answer (SDL 1.2
# answers WM_QUERYNEWPALETTE that it realized a palette): a program whose window waits on
# something else, as the tour's test suite does between its checks, would stall every
# window of the other lanes. The test programs, which open and close windows by the hundred,
# have theirs unmanaged: with no window manager in the Xvfb, Wine would wait two seconds at
# each close for one to withdraw it (wait_for_withdrawn_state). The tour and the games keep
# theirs managed, so that a window's pixels are its client area alone, as on the desktop.
#
# The pristine prefix (wineboot's few seconds and 700 MB) is made once and kept in the
# cache of scripts/debian_source.sh, keyed by Wine's version; each lane copies it, its files
# linked but for the registry, which Wine writes. Prints the stage's CPU seconds at its end.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tour=$(realpath "$1")
build=$root/build-win
jobs=${TM_JOBS:-$(nproc 2>/dev/null || echo 2)}

source "$root/scripts/debian_source.sh"
# No Mono or Gecko installers, no menu entries, and no debugger at a crash: the program
# ends there, as the test that ran it fails, rather than waiting on winedbg.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d"
# The test programs find the DLLs of the build's libraries on Wine's path (Z: is /).
WINEPATH="Z:$(realpath "$build/libs/bin" | tr / '\\')"
export WINEPATH
# Mesa's software renderer draws on each program's own thread: the frames here are small,
# and a worker for each core would cost more than it saves.
export LP_NUM_THREADS=0

# The pristine prefix, made once.
pristine=$debian_cache_root/wine-$(wine --version | tr -c 'a-zA-Z0-9.\n' '-')
(
  flock 9
  if [[ ! -f $pristine/.complete ]]; then
    rm -rf "$pristine"
    WINEPREFIX=$pristine wineboot -i >/dev/null 2>&1
    WINEPREFIX=$pristine wineserver -w
    touch "$pristine/.complete"
  fi
) 9>"$pristine.lock"

work=$(mktemp -d /tmp/tm-win.XXXXXX)
lanes=()
# Lanes left running (the stage stopped early) are stopped with their prefixes' programs.
stop_lanes() {
  local pid prefix
  for pid in "${lanes[@]}"; do kill "$pid" 2>/dev/null || true; done
  for prefix in "$work"/*/system.reg; do WINEPREFIX=$(dirname "$prefix") wineserver -k 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_lanes EXIT

# unpack GAME: the game's zip unpacked alone into a folder of its own; prints the game's
# folder in it.
unpack() {
  mkdir -p "$work/$1"
  (cd "$work/$1" && cmake -E tar xf "$build/$1-windows-x86_64.zip")
  echo "$work/$1/$1"
}

# lane NAME MANAGED COMMAND: COMMAND (a line of bash) in a private Xvfb with a prefix
# ($work/NAME) and a wineserver of its own, its windows managed (yes) or not (no), its
# output in $work/NAME.log. Wine's own services (explorer, services, winedevice, ...) leave
# the lane's tree of processes, and their CPU with them: it is read before they end, from
# each process of the lane's prefix but the wineserver (which the lane waits for), into
# $work/NAME.ticks.
lane() {
  local name=$1 managed=$2 command=$3
  (
    export WINEPREFIX=$work/$name
    cp -al "$pristine" "$WINEPREFIX"
    for reg in "$WINEPREFIX"/*.reg; do cp --remove-destination "$pristine/$(basename "$reg")" "$reg"; done
    rm -f "$WINEPREFIX/.complete"
    if [[ $managed == no ]]; then
      printf '\n[Software\\\\Wine\\\\X11 Driver]\n"Managed"="N"\n' >>"$WINEPREFIX/user.reg"
    fi
    wineserver -f -p &
    server=$!
    # Wine's services start with the prefix's first program and keep its output open: they
    # are started here, so that no test's output is held open after the test ends (CTest
    # would wait for it to close).
    wine cmd /c exit </dev/null >/dev/null 2>&1
    status=0
    "$root/tests/headless.sh" bash -c "$command" || status=$?
    ticks=0
    for proc in /proc/[0-9]*; do
      [[ ${proc#/proc/} != "$server" ]] || continue
      grep -qz "^WINEPREFIX=$WINEPREFIX\$" "$proc/environ" 2>/dev/null || continue
      read -r -a fields < <(sed 's/.*) //' "$proc/stat" 2>/dev/null) || continue
      ticks=$((ticks + fields[11] + fields[12]))
    done
    echo "$ticks" >"$work/$name.ticks"
    wineserver -k 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    exit "$status"
  ) >"$work/$name.log" 2>&1 &
  lanes+=($!)
}

# The tour brings the packs: the zip's own copy would be found beside the program.
suite=$(unpack testsuite)
rm -rf "$suite/bin"
printf '#!/bin/sh\nexec wine %q\n' "$suite/testsuite.exe" >"$work/testsuite-wine"
chmod +x "$work/testsuite-wine"
lane tour yes "$(printf '%q ' "$tour" "$work/testsuite-wine" "$root" "$build/screenshots")"
moor=$(unpack moor)
lane games yes "$(printf '%q ' "$root/tests/win/moor.sh" "$moor"); status=\$?
  $(printf '%q ' "$root/tests/win/ship.sh" "$work/ship") && exit \$status"
lane tests no "cd $(printf '%q' "$build/cross") && ctest -j $jobs -L '^win\$' --output-on-failure"

failed=0
for i in "${!lanes[@]}"; do wait "${lanes[$i]}" || failed=1; done
lanes=()
for name in tour games tests; do
  case $name in
    tour) echo "-- the test suite's tour, on Windows" ;;
    games) echo "-- Moor, and a game outside the tree, on Windows" ;;
    tests) echo "-- the engine's tests, on Windows" ;;
  esac
  cat "$work/$name.log"
done
# The CPU of everything the stage ran: times' second line (its children's user and system
# time), and the services'.
services=$(cat "$work"/*.ticks | awk '{ s += $1 } END { print s + 0 }')
times >"$work/times"
tail -n1 "$work/times" | awk -v services="$services" -v hz="$(getconf CLK_TCK)" '
  { for (i = 1; i <= 2; i++) { split($i, t, "m"); s += t[1] * 60 + t[2] } }
  END { printf "Windows stage: %.0f CPU seconds\n", s + services / hz }'
exit "$failed"
