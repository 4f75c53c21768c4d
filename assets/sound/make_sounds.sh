#!/usr/bin/env bash
# assets/sound/make_sounds.sh
# Makes every sound the project ships, from nothing but sox's synthesizer and oggenc:
# the tests' tones (tests/sounds/) and the jumper example's effects and tune
# (examples/jumper/). The outputs are committed; run this again after a change here.
# The OGG files are encoded with a fixed stream serial, so a rerun gives the same bytes.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
wav=(-r 44100 -b 16 -c 1 -e signed-integer)

ogg() {  # ogg OUT.ogg IN.wav
  oggenc -Q -s 1 -q 4 -o "$1" "$2"
}

# Tests: a quarter second of 440 Hz at half scale, steady from its first sample, so its
# amplitude can be measured; two seconds of 880 Hz music.
sox -R -D -n "${wav[@]}" "$root/tests/sounds/beep440.wav" synth 0.25 sine 440 vol 0.5
sox -R -D -n "${wav[@]}" "$tmp/tone880.wav" synth 2 sine 880 vol 0.5
ogg "$root/tests/sounds/tone880.ogg" "$tmp/tone880.wav"

# The example: a rising square-wave jump, a two-note pickup, and a looping tune.
sox -R -D -n "${wav[@]}" "$root/examples/jumper/jump.wav" synth 0.18 square 220-880 vol 0.25 fade 0 0.18 0.06
sox -R -D -n "${wav[@]}" "$tmp/p1.wav" synth 0.07 square 988 vol 0.25
sox -R -D -n "${wav[@]}" "$tmp/p2.wav" synth 0.18 square 1319 vol 0.25 fade 0 0.18 0.1
sox -R -D "$tmp/p1.wav" "$tmp/p2.wav" "$root/examples/jumper/pickup.wav"

notes=(C4 E4 G4 E4 A4 G4 E4 D4 C4 E4 G4 C5 B4 G4 D4 G4)
parts=()
for i in "${!notes[@]}"; do
  sox -R -D -n "${wav[@]}" "$tmp/n$i.wav" synth 0.22 triangle "${notes[$i]}" vol 0.3 fade 0.01 0.22 0.08
  parts+=("$tmp/n$i.wav")
done
sox -R -D "${parts[@]}" "$tmp/tune.wav"
ogg "$root/examples/jumper/tune.ogg" "$tmp/tune.wav"
echo "sounds written"
