#!/usr/bin/env bash
# bench/peers/web.sh [--rounds R] [--n LIST] [--size 32|8] [--seconds S] [--frame lean|3d]
#                    [--cpus LIST]
# The bunnymark in the browser against the native build, on this machine, in one run: the
# engine's bunnymark batched (the browser build's way of drawing), as a page in headless
# Chromium (SwiftShader's WebGL, no frame-rate limit) and natively under the headless rig
# (Xvfb + Mesa llvmpipe), both with the logic rate of 120 and a 2D game's lean frame
# (video_set_3d_stage(0); --frame 3d: the engine's default frame), interleaved in rounds.
# Every run (Chromium, or the native program with its X server) is pinned to the same cores
# (taskset -c LIST; the machine's last four unless --cpus says). Prints a markdown table:
# the median frame rate of each and the browser's over the native.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
rounds=3
counts=1000,5000
size=32
seconds=5
frame=lean
cpus=
while [[ $# -gt 0 ]]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --n) counts=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --frame) frame=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    *) echo "web.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
case $frame in lean|3d) ;; *) echo "web.sh: --frame is lean or 3d" >&2; exit 2 ;; esac
if [[ -z $cpus ]]; then
  last=$(($(nproc) - 1))
  cpus=$((last >= 3 ? last - 3 : 0))-$last
fi
IFS=, read -r -a count_list <<<"$counts"
"$root/scripts/build.sh" "$root/build-bench" tessermoor_bunnymark >/dev/null
"$root/scripts/build.sh" "$root/build-web" bunnymark >/dev/null
bin=$root/build-bench/bench
python=/usr/bin/python3
port=$($python -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
setsid "$root/scripts/serve_web.sh" "$root/build-web/site" "$port" >/dev/null 2>&1 &
server=$!
work=$(mktemp -d)
trap 'kill -- -"$server" 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1
unset LP_NUM_THREADS

fps() { sed -n 's/.* fps=\([0-9.]*\).*/\1/p'; }
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

declare -A web native
for ((r = 1; r <= rounds; r++)); do
  for n in "${count_list[@]}"; do
    args=(n="$n" size="$size" seconds="$seconds" warmup=1 rate=120 batch=1)
    [[ $frame == lean ]] && args+=(frame=lean)
    line=$(cd "$work" && taskset -c "$cpus" "$root/tests/headless.sh" timeout 120 \
      "$bin/tessermoor_bunnymark" pack="$bin/bunnies.spk" "${args[@]}" | grep '^bunnymark ')
    nf=$(echo "$line" | fps)
    native[$n]+="$nf "
    query=$(IFS='&'; echo "pack=bunnies.spk&${args[*]}")
    line=$(taskset -c "$cpus" timeout --kill-after=20 180 \
      $python "$root/bench/peers/web_bench.py" "http://127.0.0.1:$port/bunnymark/?$query" 120)
    wf=$(echo "$line" | fps)
    web[$n]+="$wf "
    echo "round $r, $n bunnies: native $nf fps, browser $wf fps" >&2
  done
done
echo "| bunnies | native fps | browser fps | browser / native |"
echo "|---:|---:|---:|---:|"
for n in "${count_list[@]}"; do
  nf=$(tr ' ' '\n' <<<"${native[$n]}" | grep . | median)
  wf=$(tr ' ' '\n' <<<"${web[$n]}" | grep . | median)
  printf '| %s | %.1f | %.1f | %.2f |\n' "$n" "$nf" "$wf" "$(awk -v a="$wf" -v b="$nf" 'BEGIN {print (b > 0 ? a / b : 0)}')"
done
