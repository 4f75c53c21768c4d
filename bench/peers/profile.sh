#!/usr/bin/env bash
# bench/peers/profile.sh N [SECONDS] [SIZE] [RATE]
# Profiles the Tessermoor bunnymark (N bunnies of SIZE 32 or 8, logic rate RATE, 120 by
# default) under the headless rig with perf: once the warm-up is over, every thread of the
# process is recorded with its own buffers (perf record -g --per-thread -t ...) for SECONDS
# (5), and the profile is printed per thread (main, logic, llvmpipe's workers, the rest):
# the thread's share of all samples, then its top symbols with their share of the thread.
# Symbols perf cannot name (a library with no symbol table, llvmpipe's compiled shaders)
# are gathered per library. The recording stays in build-bench/peers/profile-N-SIZE/.
#
# perf's kernel.perf_event_paranoid: as root the script lowers it to -1 for the recording
# and puts it back; otherwise, above 1, it records user space only.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
peers=$root/bench/peers
n=${1:?usage: bench/peers/profile.sh N [SECONDS] [SIZE] [RATE]}
seconds=${2:-5}
size=${3:-32}
rate=${4:-120}
top=${TOP:-12}
dir=$root/build-bench

"$root/scripts/deps.sh" peers
"$root/scripts/build.sh" "$dir" tessermoor_bunnymark >/dev/null
out=$dir/peers/profile-$n-$size
mkdir -p "$out"
unset LP_NUM_THREADS

# ---- perf's permission ----

paranoid_file=/proc/sys/kernel/perf_event_paranoid
paranoid_before=$(cat "$paranoid_file" 2>/dev/null || echo 2)
scope=()
restore() {
  if [[ $(cat "$paranoid_file" 2>/dev/null || echo) != "$paranoid_before" ]]; then
    sysctl -qw kernel.perf_event_paranoid="$paranoid_before" || true
  fi
}
trap restore EXIT
if [[ $paranoid_before -gt -1 ]]; then
  if [[ $(id -u) -eq 0 ]] && sysctl -qw kernel.perf_event_paranoid=-1 2>/dev/null; then
    echo "kernel.perf_event_paranoid: $paranoid_before, set to -1 for the recording"
  elif [[ $paranoid_before -gt 1 ]]; then
    echo "kernel.perf_event_paranoid is $paranoid_before and cannot be lowered: user space only"
    scope=(--all-user)
  fi
fi

# ---- The recording ----

# The program runs a warm-up of two seconds, then long enough for perf to record SECONDS of
# it; perf attaches to every thread it has by then (the loops, llvmpipe's workers).
warmup=2
cat >"$out/record.sh" <<EOF
#!/usr/bin/env bash
cd "$out"
"$dir/bench/tessermoor_bunnymark" pack="$dir/bench/bunnies.spk" n=$n size=$size rate=$rate \\
  warmup=$warmup seconds=$(awk -v s="$seconds" 'BEGIN { print s + 3 }') >"$out/run.txt" 2>&1 &
pid=\$!
sleep $((warmup + 1))
if ! tids=\$(ls /proc/\$pid/task 2>/dev/null | paste -sd,) || [[ -z \$tids ]]; then
  echo "profile: the bunnymark ended early" >&2
  exit 1
fi
echo "\$pid" >"$out/pid"
perf record -g --per-thread -t "\$tids" ${scope[*]} -o "$out/perf.data" -- sleep $seconds 2>"$out/perf-record.txt"
wait \$pid
EOF
chmod +x "$out/record.sh"
"$root/tests/headless.sh" "$out/record.sh"
grep '^bunnymark ' "$out/run.txt" || { echo "profile: no result line, see $out/run.txt" >&2; exit 1; }
pid=$(cat "$out/pid")

# ---- The report, per thread ----

# Self time only: without frame pointers in the libraries the call chains are partial, and
# a symbol's own samples are what tells where the time goes.
perf report -i "$out/perf.data" --stdio --no-children -g none --sort pid,dso,sym -t $'\t' 2>/dev/null \
  >"$out/report.txt"
echo
echo "Profile of $n bunnies of ${size}x$size, logic rate $rate, $seconds s ($(uptime | sed 's/.*load/load/'))"
awk -F'\t' -v pid="$pid" -v top="$top" '
  /^#/ || NF < 4 { next }
  {
    share = $1; sub(/%/, "", share); share += 0
    split($2, t, ":"); tid = t[1] + 0; comm = $2; sub(/^[^:]*:/, "", comm); gsub(/ +$/, "", comm)
    dso = $3; gsub(/^ +| +$/, "", dso); sym = $4; gsub(/^ +| +$/, "", sym); sub(/^\[[.k]\] /, "", sym)
    if (dso ~ /^\[JIT\]/) sym = "(llvmpipe compiled shaders)"
    else if (sym ~ /^0x[0-9a-f]+$/) sym = "(" dso ", no symbols)"
    else if (dso == "[kernel.kallsyms]") sym = sym " [kernel]"
    total[tid] += share; name[tid] = comm
    key = tid SUBSEP sym; if (!(key in part)) { order[tid, ++count[tid]] = sym }; part[key] += share
    if (sym == "entity_update_all" || sym == "logic_pass" || sym ~ /bunny_action/) logic[tid] = 1
  }
  END {
    for (tid in total) {
      label = tid == pid ? "main (render loop)" : logic[tid] ? "logic loop" : name[tid] ~ /^llvmpipe/ ? name[tid] " (rasterizer)" : "other: " name[tid]
      rank = tid == pid ? 0 : logic[tid] ? 1 : name[tid] ~ /^llvmpipe/ ? 2 : 3
      line[tid] = sprintf("%d %09.4f %s", rank, 100 - total[tid], tid); labels[tid] = label
    }
    k = 0; for (tid in line) list[++k] = line[tid]
    for (i = 2; i <= k; i++) { v = list[i]; for (j = i - 1; j >= 1 && list[j] > v; j--) list[j + 1] = list[j]; list[j + 1] = v }
    for (i = 1; i <= k; i++) {
      split(list[i], f, " "); tid = f[3]
      if (total[tid] < 0.5) { rest += total[tid]; continue }
      printf "\n%s, thread %s: %.1f%% of all samples\n", labels[tid], tid, total[tid]
      m = 0
      for (c = 1; c <= count[tid]; c++) { s = order[tid, c]; syms[++m] = sprintf("%09.4f\t%s", 100 - part[tid, s], s) }
      for (a = 2; a <= m; a++) { v = syms[a]; for (b = a - 1; b >= 1 && syms[b] > v; b--) syms[b + 1] = syms[b]; syms[b + 1] = v }
      for (a = 1; a <= m && a <= top; a++) {
        split(syms[a], g, "\t"); printf "  %5.1f%%  %s\n", (100 - g[1]) * 100 / total[tid], g[2]
      }
      delete syms
    }
    if (rest > 0) printf "\nThreads under 0.5%% each: %.1f%% of all samples\n", rest
  }' "$out/report.txt" | tee "$out/summary.txt"
