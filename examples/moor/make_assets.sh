#!/usr/bin/env bash
# examples/moor/make_assets.sh
# Makes everything Moor ships besides its code, from nothing: the art (make_art.py), the
# two levels (maps/make_sources.py writes the plans, then Tiled itself reads each and
# writes the .tmx the game loads), and the sounds and music (sox's synthesizer, oggenc).
# The outputs are committed; run this again after a change here. Needs python3, tiled
# (Debian's, run headless), sox and vorbis-tools.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$tmp HOME=$tmp
cd "$here"

python3 make_art.py
python3 maps/make_sources.py
for level in level1 level2; do
  tiled --export-map tmx "maps/$level.tmx" "$level.tmx"
done

wav=(-r 44100 -b 16 -c 1 -e signed-integer)
# A bright two-note chime for a gem, a falling buzz for a hit, a rising sweep for the cairn.
sox -R -D -n "${wav[@]}" "$tmp/g1.wav" synth 0.06 sine 1175 vol 0.3
sox -R -D -n "${wav[@]}" "$tmp/g2.wav" synth 0.16 sine 1568 vol 0.3 fade 0 0.16 0.1
sox -R -D "$tmp/g1.wav" "$tmp/g2.wav" gem.wav
sox -R -D -n "${wav[@]}" hurt.wav synth 0.3 sawtooth 300-80 vol 0.3 fade 0 0.3 0.1
sox -R -D -n "${wav[@]}" cairn.wav synth 0.5 triangle 300-1200 vol 0.3 fade 0.02 0.5 0.2
# The music: a slow minor air over a drone, looped by the game.
notes=(A3 C4 E4 D4 C4 B3 A3 E3 A3 C4 E4 G4 E4 D4 B3 A3)
parts=()
for i in "${!notes[@]}"; do
  sox -R -D -n "${wav[@]}" "$tmp/n$i.wav" synth 0.4 triangle "${notes[$i]}" vol 0.25 fade 0.02 0.4 0.15
  parts+=("$tmp/n$i.wav")
done
sox -R -D "${parts[@]}" "$tmp/air.wav"
sox -R -D -n "${wav[@]}" "$tmp/drone.wav" synth 6.4 sine A2 vol 0.12
sox -R -D -m "$tmp/air.wav" "$tmp/drone.wav" "$tmp/music.wav"
oggenc -Q -s 1 -q 3 -o music.ogg "$tmp/music.wav"
echo "assets written"
