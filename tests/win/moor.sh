#!/usr/bin/env bash
# tests/win/moor.sh FOLDER
# Moor under Wine, from FOLDER (its zip unpacked): the title shows, Return begins level 1,
# the hero walks right until it takes a gem, and Escape ends the game in order. The keys go
# through XTest to the window given the focus, as a player's would. What the game does is
# read from the one-line trace it keeps when MOOR_TRACE names a file ("screen level score
# lives paused name"). Prints "N passed, N failed" at the end.
set -uo pipefail
cd "$1"
source "$(dirname "$0")/play.sh"
trace() { cat trace.txt 2>/dev/null; }
screen_is() { [[ $(trace | cut -d' ' -f1) == "$1" ]]; }
scored() { (($(trace | cut -d' ' -f3) > 0)); }

MOOR_TRACE=trace.txt play_start moor.exe Moor
what="the title shows" check until_ok 30 screen_is title
# Return starts, held until the level begins and pressed again until it does: the first may
# come before the window takes the keyboard.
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
play_end
