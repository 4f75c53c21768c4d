#!/usr/bin/env bash
# bench/peers/run.sh [OPTIONS]
# The bunnymark four ways, side by side: Tessermoor (with a logic rate of 120, the same
# drawing batched from an atlas, batched with a 2D game's lean frame, video_set_3d_stage(0),
# and with no rate, the engine's default), the plain SDL/OpenGL program that makes the
# engine's GL calls and nothing else, LÖVE and SFML. Installs the peers from Debian, builds
# in Release, checks that the four draw the same picture, then runs every program under the
# headless rig (Xvfb + Mesa llvmpipe, one rasterizer thread per core it may use) in
# interleaved rounds, each run with its X server pinned to the same cores (taskset), and
# prints two markdown tables: per program, the median frame rate, its ratio to the plain
# program's, the CPU the process used per wall second (user + system, every thread,
# /proc/self/stat) and every round's rate; and every program at every row as the median with
# the rounds' spread, with the lean batched engine against the faster peer.
# plainf is the plain program making the engine's frame around its quads (the depth clear,
# 3D stage and two flushes of the video module): the last column's ratio to it is what
# the engine costs beyond the frame it makes.
#
#   --rounds R         rounds; each runs every program once for each case (3)
#   --n LIST           bunny counts, comma-separated (1000,5000,20000,50000)
#   --sizes LIST       pictures, 32 and/or 8 (32,8)
#   --programs LIST    of plain,plainf,tm120,tm120b,tm120bl,tm0,love,sfml (all eight)
#   --cpus LIST        the cores every run is pinned to, as taskset -c takes them (the last
#                      four of the machine's)
#   --seconds S        measured seconds of each run (3)
#   --warmup S         seconds drawn before measuring (1)
#   --out DIR          raw results, screenshots, logs, the table (build-bench/peers/DATE)
#   --no-check         skip the screenshot check
#   --build DIR        the build folder (build-bench)
#
# The screenshot check: each program draws 1000 bunnies at their start, standing still,
# at each size; the pictures must equal the plain program's pixel for pixel, which holds
# only when all four draw the same bunnies at the same places in the same order.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
peers=$root/bench/peers

rounds=3
counts=1000,5000,20000,50000
sizes=32,8
programs=plain,plainf,tm120,tm120b,tm120bl,tm0,love,sfml
cpus=
seconds=3
warmup=1
out=
check=1
dir=$root/build-bench
while [[ $# -gt 0 ]]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --n) counts=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --programs) programs=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --no-check) check=0; shift ;;
    --build) dir=$2; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option $1 (--help lists them)" >&2; exit 2 ;;
  esac
done
IFS=, read -r -a count_list <<<"$counts"
IFS=, read -r -a size_list <<<"$sizes"
IFS=, read -r -a program_list <<<"$programs"
for p in "${program_list[@]}"; do
  case $p in plain|plainf|tm120|tm120b|tm120bl|tm0|love|sfml) ;; *) echo "run.sh: no program $p" >&2; exit 2 ;; esac
done
for s in "${size_list[@]}"; do
  case $s in 32|8) ;; *) echo "run.sh: sizes are 32 and 8" >&2; exit 2 ;; esac
done
if [[ -z $cpus ]]; then
  last=$(($(nproc) - 1))
  cpus=$((last >= 3 ? last - 3 : 0))-$last
fi
taskset -c "$cpus" true || { echo "run.sh: cannot pin to cores $cpus" >&2; exit 2; }
dir=$(mkdir -p "$dir" && cd "$dir" && pwd)
out=${out:-$dir/peers/$(date +%Y%m%d-%H%M%S)}
mkdir -p "$out/logs" "$out/shots"
out=$(cd "$out" && pwd)

# ---- Install and build ----

"$root/scripts/deps.sh" peers
"$root/scripts/build.sh" "$dir" tessermoor_bunnymark plain_bunnymark peers_shot_diff >/dev/null
bin=$dir/bench
# SFML is the script's business alone: the engine's build never looks for it.
if [[ ! -x $bin/sfml_bunnymark || $peers/sfml_bunnymark.cpp -nt $bin/sfml_bunnymark || $peers/bunnies.h -nt $bin/sfml_bunnymark ]]; then
  # shellcheck disable=SC2046
  g++ -std=c++20 -O3 -DNDEBUG -I"$root" "$peers/sfml_bunnymark.cpp" -o "$bin/sfml_bunnymark" $(pkg-config --cflags --libs sfml-graphics)
fi

# llvmpipe keeps its own thread count (one per core) in every run.
unset LP_NUM_THREADS
# The engine writes its log into the working folder.
work=$(mktemp -d /tmp/tm-peers.XXXXXX)
trap 'rm -rf "$work"' EXIT

# run_one PROGRAM N SIZE LOG [key=value...]: one run under the headless rig; prints the
# program's "bunnymark ..." line, or nothing when it failed.
run_one() {
  local program=$1 n=$2 size=$3 log=$4
  shift 4
  local args=(n="$n" size="$size" seconds="$seconds" warmup="$warmup" "$@")
  local cmd
  case $program in
    plain) cmd=("$bin/plain_bunnymark" image="$peers/bunny$size.png") ;;
    plainf) cmd=("$bin/plain_bunnymark" image="$peers/bunny$size.png" frame=engine) ;;
    tm120) cmd=("$bin/tessermoor_bunnymark" pack="$bin/bunnies.spk" rate=120) ;;
    tm120b) cmd=("$bin/tessermoor_bunnymark" pack="$bin/bunnies.spk" rate=120 batch=1) ;;
    tm120bl) cmd=("$bin/tessermoor_bunnymark" pack="$bin/bunnies.spk" rate=120 batch=1 frame=lean) ;;
    tm0) cmd=("$bin/tessermoor_bunnymark" pack="$bin/bunnies.spk" rate=0) ;;
    love) cmd=(love "$peers/love" image="$peers/bunny$size.png") ;;
    sfml) cmd=("$bin/sfml_bunnymark" image="$peers/bunny$size.png") ;;
  esac
  # A frame of 50000 large bunnies takes a while under llvmpipe: room for a few of them.
  local limit
  limit=$(awk -v s="$seconds" -v w="$warmup" 'BEGIN { print int(s + w + 120) }')
  # The program, its X server and llvmpipe's threads on the same cores, every run.
  (cd "$work" && taskset -c "$cpus" "$root/tests/headless.sh" timeout "$limit" "${cmd[@]}" "${args[@]}") \
    >"$log" 2>&1 || true
  grep -m1 '^bunnymark ' "$log" || true
}

field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"; }

load() { cut -d, -f1 /proc/loadavg | awk '{ print $1 }'; }

echo "# Bunnymark: Tessermoor against its peers"
echo
echo "Started: $(uptime)"
echo "Every run pinned to cores $cpus of $(nproc)"
echo "Results in $out"

# ---- The screenshot check ----

if [[ $check -eq 1 ]]; then
  echo
  echo "## Screenshots: 1000 bunnies standing at their start"
  echo
  echo "| size | program | sprites | pixels differing from the first program's | bunny pixels |"
  echo "|---|---|---|---|---|"
  for size in "${size_list[@]}"; do
    first=
    for program in "${program_list[@]}"; do
      [[ $program == tm0 ]] && continue  # draws as tm120 does
      shot=$out/shots/$program-$size.png
      rm -f "$shot"
      line=$(seconds=0.5 warmup=0.5 run_one "$program" 1000 "$size" "$out/logs/shot-$program-$size.txt" still=1 shot="$shot")
      if [[ -z $line || ! -s $shot ]]; then
        echo "| $size | $program | failed (see logs/shot-$program-$size.txt) | | |"
        continue
      fi
      first=${first:-$shot}
      diff=$("$bin/peers_shot_diff" "$first" "$shot")
      echo "| $size | $program | $(field sprites "$line") | $(awk '/differing/ { print $2 }' <<<"$diff") | $(awk '/bunny_pixels_b/ { print $2 }' <<<"$diff") |"
    done
  done
fi

# ---- The rounds ----

results=$out/results.txt
: >"$results"
echo
echo "## Runs"
echo
for ((r = 1; r <= rounds; r++)); do
  echo "Round $r of $rounds: $(uptime)"
  # Each round starts the programs from a different one, so none always follows the same.
  count=${#program_list[@]}
  for n in "${count_list[@]}"; do
    for size in "${size_list[@]}"; do
      for ((k = 0; k < count; k++)); do
        program=${program_list[$(((k + r - 1) % count))]}
        log=$out/logs/round$r-$program-$n-$size.txt
        before=$(load)
        line=$(run_one "$program" "$n" "$size" "$log")
        if [[ -z $line ]]; then
          echo "  $program n=$n size=$size: failed, see $log" >&2
          echo "$r $n $size $program fail fail 0 0 $before -" >>"$results"
          continue
        fi
        passes=$(field passes_per_second "$line")
        echo "$r $n $size $program $(field fps "$line") $(field cpu "$line") $(field sprites "$line") $(field frames "$line") $before ${passes:--}" >>"$results"
      done
    done
  done
done
echo "Finished: $(uptime)"

# ---- The table ----

table() {
  awk -v counts="$counts" -v sizes="$sizes" -v programs="$programs" '
    function median(list,   v, k, i, j, t) {
      k = split(list, v, " ")
      if (k == 0) return ""
      for (i = 2; i <= k; i++) { t = v[i] + 0; for (j = i - 1; j >= 1 && v[j] + 0 > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
      return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
    }
    BEGIN {
      name["plain"] = "plain SDL + GL"; name["plainf"] = "plain, with the engine frame"; name["tm120"] = "Tessermoor, logic 120/s"
      name["tm120b"] = "Tessermoor, logic 120/s, batched"
      name["tm120bl"] = "Tessermoor, logic 120/s, batched, lean frame"
      name["tm0"] = "Tessermoor, no logic rate"; name["love"] = "LÖVE 11.4"; name["sfml"] = "SFML 2.5"
    }
    {
      key = $2 SUBSEP $3 SUBSEP $4
      each[key] = each[key] (each[key] == "" ? "" : " ") $5
      if ($5 != "fail") { fps[key] = fps[key] " " $5; cpu[key] = cpu[key] " " $6; sprites[key] = $7 }
      if ($10 != "-" && $10 != "") passes[key] = passes[key] " " $10
    }
    END {
      print "| N | size | program | sprites | fps (median) | vs plain | CPU per wall s | logic passes/s | fps each round | vs plain with the engine frame |"
      print "|---:|---:|---|---:|---:|---:|---:|---:|---|---:|"
      nc = split(counts, cs, ","); ns = split(sizes, ss, ","); np = split(programs, ps, ",")
      for (a = 1; a <= nc; a++) for (b = 1; b <= ns; b++) {
        base = median(fps[cs[a], ss[b], "plain"])
        framed = median(fps[cs[a], ss[b], "plainf"])
        for (c = 1; c <= np; c++) {
          key = cs[a] SUBSEP ss[b] SUBSEP ps[c]
          f = median(fps[key])
          ratio = (f != "" && base != "" && base > 0) ? sprintf("%.2f", f / base) : "-"
          p = median(passes[key])
          framed_ratio = (ps[c] ~ /^tm/ && f != "" && framed != "" && framed > 0) ? sprintf("%.2f", f / framed) : "-"
          printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", cs[a], ss[b] "x" ss[b], name[ps[c]], sprites[key],
                 f == "" ? "failed" : sprintf("%.1f", f), ratio, f == "" ? "-" : sprintf("%.2f", median(cpu[key])),
                 p == "" ? "-" : sprintf("%.0f", p), each[key], framed_ratio
        }
      }
    }' "$results"
}
# Every program at every row: the median of the rounds with their spread (lowest–highest),
# and the lean batched engine against the faster of LÖVE and SFML, round by round.
spread() {
  awk -v counts="$counts" -v sizes="$sizes" -v programs="$programs" '
    function sorted(list, v,   k, i, j, t) {
      k = split(list, v, " ")
      for (i = 2; i <= k; i++) {
        t = v[i] + 0
        for (j = i - 1; j >= 1 && v[j] + 0 > t; j--) v[j + 1] = v[j]
        v[j + 1] = t
      }
      return k
    }
    function fmt(x) { return x >= 100 ? sprintf("%.0f", x) : x >= 10 ? sprintf("%.1f", x) : sprintf("%.2f", x) }
    function cell(list,   v, k, m) {
      k = sorted(list, v)
      if (k == 0) return "failed"
      m = k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
      return k == 1 ? fmt(m) : fmt(m) " (" fmt(v[1]) "–" fmt(v[k]) ")"
    }
    BEGIN {
      label["plain"] = "plain"; label["plainf"] = "plain, engine frame"; label["tm120"] = "Tessermoor 120/s"
      label["tm120b"] = "batched"; label["tm120bl"] = "batched, lean frame"; label["tm0"] = "no rate"
      label["love"] = "LÖVE"; label["sfml"] = "SFML"
    }
    $5 != "fail" {
      fps[$2, $3, $4] = fps[$2, $3, $4] " " $5
      round[$1, $2, $3, $4] = $5; rounds[$1] = 1
    }
    END {
      np = split(programs, ps, ","); nc = split(counts, cs, ","); ns = split(sizes, ss, ",")
      head = "| N, picture |"; rule = "|---|"
      for (c = 1; c <= np; c++) { head = head " " label[ps[c]] " |"; rule = rule "---|" }
      print head " lean batched / best peer |"; print rule "---|"
      for (a = 1; a <= nc; a++) for (b = 1; b <= ns; b++) {
        line = "| " cs[a] ", " ss[b] " × " ss[b] " |"
        for (c = 1; c <= np; c++) line = line " " cell(fps[cs[a], ss[b], ps[c]]) " |"
        ratios = ""
        for (r in rounds) {
          lean = round[r, cs[a], ss[b], "tm120bl"]
          l = round[r, cs[a], ss[b], "love"]; f = round[r, cs[a], ss[b], "sfml"]
          best = (l + 0 > f + 0) ? l : f
          if (lean != "" && best + 0 > 0) ratios = ratios " " lean / best
        }
        print line " " (ratios == "" ? "-" : cell(ratios)) " |"
      }
    }' "$results"
}
{
  echo
  echo "## Every program at every row"
  echo
  echo "Frames a second, the median of $rounds rounds (lowest–highest); the last column, the lean batched"
  echo "engine over the faster of LÖVE and SFML in the same round: the median of the rounds (lowest–highest)."
  echo
  spread
} | tee "$out/spread.md"
{
  echo
  echo "## Frame rates"
  echo
  echo "Median of $rounds rounds, $seconds s each after $warmup s of warm-up, 640 x 480 under Xvfb + llvmpipe."
  echo "CPU: user + system seconds of the whole process (every thread) per wall second, over the measured time."
  echo "Logic passes/s: Tessermoor's logic loop over the same time (the peers move their bunnies once a frame)."
  echo
  table
} | tee "$out/table.md"
