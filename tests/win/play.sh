# tests/win/play.sh, sourced by the Windows stage's plays of a game unpacked from its zip
# (tests/win/moor.sh, tests/win/ship.sh): the checks and their count, waits with deadlines,
# and the game started under Wine, found by its window's title and ended with Escape. Needs
# $DISPLAY, WINEPREFIX and xdotool.
passed=0 failed=0
# what="..." check COMMAND...: one check, counted and printed.
check() {
  if "$@"; then passed=$((passed + 1)); echo "ok   $what"; else failed=$((failed + 1)); echo "FAIL $what"; fi
}
# until_ok SECONDS COMMAND...: true once COMMAND succeeds, polled every 0.1 s.
until_ok() {
  local end=$((SECONDS + $1))
  shift
  while ((SECONDS < end)); do "$@" && return 0; sleep 0.1; done
  return 1
}

# play_start TITLE PROGRAM.exe [ARGS...]: the game started in the working folder, its
# standard error in stderr.txt; its process in $game and its window, once it opens, in
# $window (given the keyboard's focus, as a player's click would).
play_start() {
  play_title=$1
  shift
  wine "$@" 2>stderr.txt &
  game=$!
  window=
  what="the window \"$play_title\" opens" check until_ok 30 play_find_window
  xdotool windowfocus "$window" 2>/dev/null
}
play_find_window() {
  window=$(xdotool search --name "^$play_title\$" 2>/dev/null | head -n1)
  [[ -n $window ]]
}
play_ended() { ! kill -0 "$game" 2>/dev/null; }

# play_quit: Escape ends the game, with status 0 and a whole log without an error.
play_quit() {
  local status
  xdotool key Escape 2>/dev/null
  what="Escape ends the game" check until_ok 30 play_ended
  if play_ended; then
    wait "$game"
    status=$?
  else
    kill "$game" 2>/dev/null
    status=-1
  fi
  what="with exit status 0" check [ "$status" -eq 0 ]
  what="the log ends with \"-- End of log --\"" check [ "$(tail -n1 tmlog.txt | tr -d '\r')" = "-- End of log --" ]
  what="the log holds no error" check bash -c '! grep -q "\*\*ERROR\*\*" tmlog.txt'
}

# play_done: prints the count; true when every check passed.
play_done() {
  echo "$passed passed, $failed failed"
  [[ $failed -eq 0 ]]
}
