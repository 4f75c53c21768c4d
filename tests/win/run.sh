#!/usr/bin/env bash
# tests/win/run.sh TOUR
# The Windows stage: the Windows build (build-win, from scripts/build.sh build-win) played
# under Wine in a private Xvfb and a Wine prefix of the run's own. TOUR is the desktop's
# tour program (tests/tour), which drives any program's window through XTest:
#   - the test suite's tour against testsuite.exe, unpacked from its zip;
#   - Moor, from its zip: its title, Return, and the first level walked until a gem is taken;
#   - the engine's test programs labelled "win", through CTest and tests/win/wine.sh.
# The pristine prefix (wineboot's few seconds and 700 MB) is made once and kept in the
# cache of scripts/debian_source.sh, keyed by Wine's version; each run copies it, its files
# linked but for the registry, which Wine writes. One wineserver serves the whole run.
# Prints the stage's CPU seconds at its end.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tour=$(realpath "$1")
build=$root/build-win
jobs=${TM_JOBS:-$(nproc 2>/dev/null || echo 2)}
[[ -n ${DISPLAY:-} ]] || exec "$root/tests/headless.sh" "$0" "$@"

source "$root/scripts/debian_source.sh"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# The test programs find the DLLs of the build's libraries on Wine's path (Z: is /).
WINEPATH="Z:$(realpath "$build/libs/bin" | tr / '\\')"
export WINEPATH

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
export WINEPREFIX=$work/prefix
cp -al "$pristine" "$WINEPREFIX"
for reg in "$WINEPREFIX"/*.reg; do cp --remove-destination "$pristine/$(basename "$reg")" "$reg"; done
rm -f "$WINEPREFIX/.complete"
# The run's wineserver, a child of this script, so that its CPU is counted with the rest.
wineserver -f -p &
server=$!
trap 'wineserver -k 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
failed=0

# unpack GAME: the game's zip unpacked alone into a folder of its own; prints the game's
# folder in it.
unpack() {
  mkdir -p "$work/$1"
  (cd "$work/$1" && cmake -E tar xf "$build/$1-windows-x86_64.zip")
  echo "$work/$1/$1"
}

echo "-- the test suite's tour, on Windows"
suite=$(unpack testsuite)
# The tour brings the packs: the zip's own copy would be found beside the program.
rm -rf "$suite/bin"
printf '#!/bin/sh\nexec wine %q\n' "$suite/testsuite.exe" >"$work/testsuite-wine"
chmod +x "$work/testsuite-wine"
"$tour" "$work/testsuite-wine" "$root" "$build/screenshots" || failed=1

echo "-- Moor, on Windows"
"$root/tests/win/moor.sh" "$(unpack moor)" || failed=1

echo "-- the engine's tests, on Windows"
(cd "$build/cross" && ctest -j "$jobs" -L '^win$' --output-on-failure) || failed=1

# Wine's own services (explorer, services, winedevice, ...) leave this script's tree of
# processes, and their CPU with them: it is read before they end, from each process of the
# run's prefix but the wineserver, which is waited for.
services=0
for proc in /proc/[0-9]*; do
  [[ ${proc#/proc/} != "$server" ]] || continue
  grep -qz "^WINEPREFIX=$WINEPREFIX\$" "$proc/environ" 2>/dev/null || continue
  read -r -a fields < <(sed 's/.*) //' "$proc/stat" 2>/dev/null) || continue
  services=$((services + fields[11] + fields[12]))
done
wineserver -k 2>/dev/null || true
wait "$server" 2>/dev/null || true
# The CPU of everything the stage ran: times' second line (its children's user and system
# time), and the services'.
times >"$work/times"
tail -n1 "$work/times" | awk -v services="$services" -v hz="$(getconf CLK_TCK)" '
  { for (i = 1; i <= 2; i++) { split($i, t, "m"); s += t[1] * 60 + t[2] } }
  END { printf "Windows stage: %.0f CPU seconds\n", s + services / hz }'
exit "$failed"
