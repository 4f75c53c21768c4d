#!/usr/bin/env bash
# tests/win/moor.sh FOLDER
# Moor under Wine, from FOLDER (its zip unpacked), as a player plays it and as a player's
# recording replays: played with --record (Return begins the game, the hero walks right,
# Escape ends it in order), the keys going through XTest to the window given the focus;
# then the recording replayed with --replay as fast as it goes, writing its frames
# (TESSERMOOR_REPLAY_FRAMES): it agrees with the play pass for pass, its first frame is the
# title and its last the level. Prints "N passed, N failed" at the end.
set -uo pipefail
source "$(cd "$(dirname "$0")" && pwd)/play.sh"
cd "$1"
# The colour of the pixel at X, Y of the PNG at PATH as RRGGBB (the engine's screenshots:
# 8-bit RGB, each row led by filter 0).
pixel() {
  python3 - "$@" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
w, h = struct.unpack(">II", data[16:24])
at, idat = 8, b""
while at < len(data):
    n, kind = struct.unpack(">I4s", data[at:at + 8])
    if kind == b"IDAT":
        idat += data[at + 8:at + 8 + n]
    at += 12 + n
raw = zlib.decompress(idat)
x, y = int(sys.argv[2]), int(sys.argv[3])
p = y * (w * 3 + 1) + 1 + x * 3
print("%02x%02x%02x" % tuple(raw[p:p + 3]))
PY
}
# The title's ground; drawn without a depth buffer (Moor's 2D frame), Mesa may give its
# flat colour one step lower in a channel from a context's second frame on.
heather='^(405233|3f5133)$'

play_start Moor moor.exe --record session.tmr
xdotool keydown Return 2>/dev/null
sleep 1
xdotool keyup Return 2>/dev/null
xdotool keydown Right 2>/dev/null
sleep 2
xdotool keyup Right 2>/dev/null
play_quit
what="the session is recorded" check grep -q "\[REPLAY\] Recorded .* passes to 'session.tmr'" tmlog.txt

mv tmlog.txt played.txt
TESSERMOOR_REPLAY_FRAMES=frames TESSERMOOR_REPLAY_FPS=2 wine moor.exe --replay session.tmr --speed 0 2>>stderr.txt
what="the replay ends with status 0" check [ $? -eq 0 ]
what="it agrees with the play pass for pass" check grep -q "\[REPLAY\] .* passes replayed: all" tmlog.txt
frames=(frames/frame-*.png)
title_first() { [[ $(pixel "${frames[0]}" 20 460) =~ $heather ]]; }
level_last() { [[ ${#frames[@]} -gt 1 && ! $(pixel "${frames[-1]}" 20 460) =~ $heather ]]; }
what="its first frame is the title" check title_first 2>/dev/null
what="its last frame is the level" check level_last 2>/dev/null
play_done
