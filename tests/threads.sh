#!/usr/bin/env bash
# tests/threads.sh SOURCE_DIR              checks that docs/threads.md has a row for every
#                                          lock, condition variable and atomic the engine
#                                          declares, and names nothing else; prints each miss
# tests/threads.sh --names SOURCE_DIR      prints the names the code declares, one a line
# tests/threads.sh --self-test SOURCE_DIR  plants a lock, a condition and an atomic the table
#                                          does not name, and a row that names nothing, each
#                                          in a copy, and checks that each is caught
#
# A row's first cell is the name as the code has it: a variable's own (g_running), a
# record's field through the record (s_video.shared.camera_lock), an array's with []
# (g_mode_enter[], g_players[].button_a). The names come from Universal Ctags
# (universal-ctags): every variable, record field and local whose type is a std::atomic, a
# mutex or a condition variable (or SDL's or POSIX's own), whatever it guards.
set -u

TYPES='(std::(atomic|atomic_[a-z0-9_]+|mutex|recursive_mutex|timed_mutex|recursive_timed_mutex|shared_mutex|shared_timed_mutex|condition_variable|condition_variable_any)|(^|[^A-Za-z0-9_])(SDL_mutex|SDL_cond|SDL_sem|pthread_mutex_t|pthread_cond_t|pthread_rwlock_t))([^A-Za-z0-9_]|$)'
# Scoped holders of a lock are not locks.
HOLDERS='^(std::)?(lock_guard|unique_lock|scoped_lock|shared_lock)([^A-Za-z0-9_]|$)'

# The names of what the engine under SOURCE_DIR declares, sorted.
names() {
  local engine=$1/engine
  command -v ctags >/dev/null || { echo "threads: ctags (universal-ctags) is not installed" >&2; return 1; }
  (cd "$engine" && ctags -x --sort=no --kinds-c++=vml --language-force=c++ --fields=+St \
     --_xformat='%K	%N	%s	%t	%C' -R --exclude=platform/web/include .) |
    awk -F'\t' -v types="$TYPES" -v holders="$HOLDERS" '
      function base(s) { sub(/^typename:/, "", s); sub(/ *\[.*$/, "", s); sub(/.*::/, "", s); return s }
      function array_of(name, line) { return index(line, name "[") ? "[]" : "" }
      # Every name a field reaches through the variables (and fields) of its record type.
      function through(scope, field, n, i, out, h) {
        out = ""
        for (i = 1; i <= n_holders; i++) {
          if (holder_type[i] != base(scope)) continue
          h = holder_name[i]
          if (holder_kind[i] == "member") {
            n = split(through(holder_scope[i], h), parts, "\n")
            for (j = 1; j <= n; j++) if (parts[j] != "") out = out parts[j] "." field "\n"
          } else {
            out = out h "." field "\n"
          }
        }
        return out == "" ? base(scope) "::" field "\n" : out
      }
      {
        kind = $1; name = $2; scope = $3; type = $4; line = $5
        t = type; sub(/^typename:/, "", t)
        suffix = array_of(name, line)
        if (kind == "variable" || kind == "member") {
          n_holders++
          holder_kind[n_holders] = kind; holder_type[n_holders] = base(type)
          holder_name[n_holders] = name suffix; holder_scope[n_holders] = scope
        }
        if (t ~ holders || t !~ types) next
        n_found++
        found_kind[n_found] = kind; found_name[n_found] = name suffix; found_scope[n_found] = scope
      }
      END {
        for (i = 1; i <= n_found; i++) {
          if (found_kind[i] == "member") printf "%s", through(found_scope[i], found_name[i])
          else print found_name[i]
        }
      }' | sort -u
}

# The names the table's rows give, sorted: the first cell's backticked text.
rows() {
  sed -nE 's/^\| *`([^`]+)`.*/\1/p' "$1/docs/threads.md" | sort -u
}

check() {
  local src=$1 status=0 name code table
  code=$(names "$src") || return 1
  [[ -f $src/docs/threads.md ]] || { echo "threads: docs/threads.md is missing"; return 1; }
  table=$(rows "$src")
  while IFS= read -r name; do
    [[ -n $name ]] || continue
    echo "threads: the code declares $name, which docs/threads.md does not name"
    status=1
  done < <(comm -23 <(echo "$code") <(echo "$table"))
  while IFS= read -r name; do
    [[ -n $name ]] || continue
    echo "threads: docs/threads.md names $name, which the code does not declare"
    status=1
  done < <(comm -13 <(echo "$code") <(echo "$table"))
  return $status
}

self_test() {
  local src=$1 tmp plant file text said status=0
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  mkdir -p "$tmp/docs"
  cp -r "$src/engine" "$tmp/engine"
  cp "$src/docs/threads.md" "$tmp/docs/threads.md"
  if ! check "$tmp" >/dev/null; then
    echo "threads self-test: the clean tree fails"
    check "$tmp"
    return 1
  fi
  # Each plant: a file, the text added to it, and what the check must say.
  local plants=(
    "engine/sound/sound.cpp|static std::atomic<int> s_planted{0};|the code declares s_planted, which"
    "engine/video/video.cpp|struct PlantedState {\n  std::mutex lock;\n  std::condition_variable ready;\n};\nstatic PlantedState s_planted;|the code declares s_planted.ready, which"
    "engine/video/video.cpp|struct PlantedState {\n  std::mutex lock;\n};\nstatic PlantedState s_planted;|the code declares s_planted.lock, which"
    "engine/input/input.h|struct PlantedPad {\n  std::atomic<int> held;\n};\nextern PlantedPad g_planted[4];\nPlantedPad g_planted[4];|the code declares g_planted[].held, which"
    "docs/threads.md|| \`s_planted.gone\` | nothing | nobody | nobody | no such thing |\n|docs/threads.md names s_planted.gone, which the code does not declare"
  )
  for plant in "${plants[@]}"; do
    IFS='|' read -r file text said <<<"$plant"
    [[ $file == docs/* ]] && { text=${plant#*|}; said=${text##*|}; text=${text%|*}; }
    rm -rf "$tmp/engine" && cp -r "$src/engine" "$tmp/engine"
    cp "$src/docs/threads.md" "$tmp/docs/threads.md"
    printf '%b\n' "$text" >>"$tmp/$file"
    if ! check "$tmp" | grep -qF "$said"; then
      echo "threads self-test: not caught in $file: $text (wanted: $said)"
      check "$tmp"
      status=1
    fi
  done
  [[ $status == 0 ]] && echo "threads self-test: every planted one caught (${#plants[@]})"
  return $status
}

case ${1:-} in
  --self-test) self_test "$2" ;;
  --names) names "$2" ;;
  *) check "$1" ;;
esac
