#!/usr/bin/env bash
# tests/headless.sh COMMAND [ARGS...]
# Runs COMMAND against a private Xvfb server with Mesa's software renderer.
# Xvfb picks its own free display number (-displayfd), so parallel runs never collide.
set -u
fifo=$(mktemp -u /tmp/tm-xvfb.XXXXXX)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 display <"$fifo"
rm -f "$fifo"
if [[ -z "${display:-}" ]]; then
  echo "headless: Xvfb did not start" >&2
  kill "$xvfb_pid" 2>/dev/null
  exit 1
fi
export DISPLAY=":$display"
export LIBGL_ALWAYS_SOFTWARE=1
export SDL_AUDIODRIVER=dummy
"$@"
rc=$?
kill "$xvfb_pid" 2>/dev/null
wait "$xvfb_pid" 2>/dev/null
exit $rc
