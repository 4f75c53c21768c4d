#!/usr/bin/env bash
# tests/win/moor.sh FOLDER
# Moor under Wine, from FOLDER (its zip unpacked): the title shows, Return begins level 1,
# the hero walks right until it takes a gem, and Escape ends the game in order. The keys go
# through XTest to the window given the focus, as a player's would. What the game does is read from the one-line trace it keeps when MOOR_TRACE names a file
# ("screen level score lives paused name"). Needs $DISPLAY, WINEPREFIX and xdotool; each
# wait has a deadline. Prints "N passed, N failed" at the end.
set -uo pipefail
cd "$1"
passed=0 failed=0
check() {
  if "$@"; then passed=$((passed + 1)); echo "ok   $what"; else failed=$((failed + 1)); echo "FAIL $what"; fi
}
trace() { cat trace.txt 2>/dev/null; }
# until SECONDS COMMAND...: true once COMMAND succeeds, polled every 0.1 s.
until_ok() {
  local end=$((SECONDS + $1))
  shift
  while ((SECONDS < end)); do "$@" && return 0; sleep 0.1; done
  return 1
}
screen_is() { [[ $(trace | cut -d' ' -f1) == "$1" ]]; }
scored() { (($(trace | cut -d' ' -f3) > 0)); }

MOOR_TRACE=trace.txt wine moor.exe 2>stderr.txt &
game=$!
window=
find_window() { window=$(xdotool search --name '^Moor$' 2>/dev/null | head -n1); [[ -n $window ]]; }
what="the window \"Moor\" opens" check until_ok 30 find_window
what="the title shows" check until_ok 30 screen_is title
# Return starts, held until the level begins and pressed again until it does: the first may
# come before the window takes the keyboard.
xdotool windowfocus "$window" 2>/dev/null
press_return() {
  xdotool keydown Return 2>/dev/null
  until_ok 2 screen_is level
  local began=$?
  xdotool keyup Return 2>/dev/null
  return "$began"
}
what="Return begins the first level" check until_ok 30 press_return
what="level 1, score 0, 3 lives" check [ "$(trace | cut -d' ' -f2-4)" = "1 0 3" ]
xdotool keydown Right 2>/dev/null
what="walking right takes a gem" check until_ok 30 scored
xdotool keyup Right 2>/dev/null
xdotool key Escape 2>/dev/null
ended() { ! kill -0 "$game" 2>/dev/null; }
what="Escape ends the game" check until_ok 30 ended
if ended; then
  wait "$game"
  status=$?
else
  kill "$game" 2>/dev/null
  status=-1
fi
what="with exit status 0" check [ "$status" -eq 0 ]
what="the log ends with \"-- End of log --\"" check [ "$(tail -n1 tmlog.txt | tr -d '\r')" = "-- End of log --" ]
what="the log holds no error" check bash -c '! grep -q "\*\*ERROR\*\*" tmlog.txt'
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
