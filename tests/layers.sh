#!/usr/bin/env bash
# tests/layers.sh SOURCE_DIR [OBJECT...]   checks the engine's layers; prints each breach
# tests/layers.sh --self-test SOURCE_DIR [OBJECT...]
#     plants one bad include of each kind in a copy, and an allowance no include uses, and
#     checks that each is caught; with the objects, plants calls and circles of each kind too
#
# The engine stands in layers, each including only what lies below it:
#   platform  engine/platform   the operating system (the error box); includes no engine header
#   ground    engine/core       log, errors, memory, the running flag, the time step
#   modules   engine/<module>   each its own folder; a module includes the ground, the
#                               platform, its own headers, and the other modules named in
#                               the allow-list below, each for a stated reason; an
#                               allowance that no include uses is a breach too, so the
#                               list says what the modules need and no more
#   host      engine/host       start-up, the two loops, shutdown; no module includes it
#   game      engine/tessermoor.h  the one public header; includes public headers only
#             engine/testing.h     the test harness's header, beside it: the same rule
# The entity table and its pass know nothing of threads: the host hands them the world.
#
# The built objects (OBJECT..., the engine library's; an argument may hold several joined
# by ';', as CMake passes a list) say who calls whom: a file calls another when it uses a
# symbol the other defines. Calls follow the layers as includes do (none runs up a layer,
# and one module calls another only where the allow-list lets it include it), and files
# that call each other round (a circle: each reaches the others through calls) are one
# circle at most in the whole engine, inside one folder, declared in that folder's
# internal header by a line "// Files that call each other round: a.cpp b.cpp ..." that
# names them all, with the reason beside it.
set -u

# Sideways includes between modules: "from to reason".
ALLOWED=(
  "entity image  sprites and tile maps take their sizes from the image table and draw with image_draw"
  "entity video  entity and tile-map drawing subtract the frame's camera snapshot"
  "image video  image drawing batches its quads and subtracts the frame's camera snapshot; an image slot becomes the window's icon"
  "input video  the pointer is turned into stage units from the window's size"
  "tilemap entity  a Tiled map becomes a tile-map entity"
  "tilemap image  a map's tileset is looked up by name in the image table"
  "draw video  shapes are drawn in the stage the frame set up and put back its default state"
  "music sound  the track plays on the device the sound module opens, and its file passes the sound module's check"
  "replay entity  the checks of a recording hash the entity table, and a frame shows the world its pass left"
  "replay input  a recording keeps each pass's input, and a replay gives it back, through the input's words"
  "replay mode  a replay's steps are compared with the switches the mode module has waiting"
  "replay video  a recording keeps the window's and the stage's sizes, a replay sets them, and its frames are screenshots"
)

allowed() {
  local from=$1 to=$2 entry
  for entry in "${ALLOWED[@]}"; do
    read -r a b _ <<<"$entry"
    [[ $a == "$from" && $b == "$to" ]] && return 0
  done
  return 1
}

# Sets `resolved` to PATH, relative to the engine folder, with its . and .. parts taken
# out; fails when the path climbs out of the engine. Shell alone: the check runs once for
# every include line, a dozen times over in the self-test.
resolve() {
  local part parts kept=() IFS=/
  read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    case $part in
      '' | .) ;;
      ..) ((${#kept[@]})) || return 1; unset 'kept[-1]' ;;
      *) kept+=("$part") ;;
    esac
  done
  resolved="${kept[*]}"
}

check() {
  local engine=$1/engine fail=0 file line target folder target_folder here resolved entry a b
  local -A used=()
  breach() { echo "layers: $*"; fail=1; }
  while IFS= read -r line; do
    file=${line%%:*}
    target=${line#*:*:}
    target=${target#*#include \"}
    target=${target%%\"*}
    folder=${file#"$engine"/}
    # Public headers include each other by relative paths; either way, the engine folder
    # the target lies in is what counts. Includes from outside the engine are not ours.
    if [[ $target == engine/* ]]; then
      target=${target#engine/}
    else
      here=.
      [[ $folder == */* ]] && here=${folder%/*}
      resolve "$here/$target" || continue
      target=$resolved
    fi
    folder=${folder%%/*}
    target_folder=${target%%/*}
    case $folder in
      platform)
        [[ $target_folder == platform ]] || breach "the platform includes the engine: $line" ;;
      core)
        [[ $target_folder == core || $target_folder == platform ]] || breach "the ground includes a module: $line" ;;
      host) ;;
      tessermoor.h | testing.h)
        [[ $target == *_internal.h ]] && breach "the public header includes an internal header: $line" ;;
      *)
        if [[ $target_folder == host ]]; then
          breach "a module includes the host: $line"
        elif [[ $target_folder != core && $target_folder != platform && $target_folder != "$folder" ]]; then
          if allowed "$folder" "$target_folder"; then
            used["$folder $target_folder"]=1
          else
            breach "$folder includes $target_folder, which the allow-list does not name: $line"
          fi
        fi ;;
    esac
  done < <(grep -rHn '#include "' "$engine" --include='*.cpp' --include='*.h')
  for entry in "${ALLOWED[@]}"; do
    read -r a b _ <<<"$entry"
    [[ -n ${used["$a $b"]:-} ]] ||
      breach "the allow-list lets $a include $b, but no file of $a includes $b: drop the allowance"
  done
  # Public module headers are what a game sees: none of them includes an internal header.
  while IFS= read -r line; do
    breach "a public header includes an internal header: $line"
  done < <(grep -rHn '#include ".*_internal\.h"' "$engine" --include='*.h' | grep -v '_internal\.h:' | grep -v '/host/')
  # A game's include path holds <prefix>/include alone: public headers name each other
  # by relative paths, never as "engine/...", and pull in no more of SDL than key symbols.
  while IFS= read -r line; do
    breach "a public header names a header as engine/...: $line"
  done < <(grep -rHn '#include "engine/' "$engine" --include='*.h' | grep -v '_internal\.h:' | grep -v '/host/host_internal')
  while IFS= read -r line; do
    breach "a public header includes the whole of SDL: $line"
  done < <(grep -rHn '#include <SDL\.h>' "$engine" --include='*.h' | grep -v '_internal\.h:')
  while IFS= read -r line; do
    breach "the entity table or its pass knows of threads: $line"
  done < <(grep -HnE 'thread_local|std::thread|this_thread|SDL_Thread|std::mutex|lock_guard|condition_variable' \
             "$engine/entity/entity.cpp" "$engine/entity/entity_update.cpp" "$engine/entity/entity_collide.cpp" \
             "$engine/entity/entity.h" 2>/dev/null)
  entity_calls_one_way "$engine" || fail=1
  return $fail
}

# The files of the entity module each have one job, and no two call each other both ways:
# what they share runs one way (the table tells the index, the overlap grid and the lists;
# the pass calls collision and the overlap grid; publication feeds the index; drawing takes
# what publication handed over). A file's functions are the entity_ ones it defines, not
# static, at the start of a line.
entity_calls_one_way() {
  local engine=$1 file line pattern a b status=0
  local -A names=()
  for file in "$engine"/entity/*.cpp; do
    pattern=""
    while IFS= read -r line; do
      [[ $line == static* ]] && continue
      [[ $line =~ (entity_[a-z0-9_]+)\( ]] && pattern+="${pattern:+|}${BASH_REMATCH[1]}"
    done < <(grep -E '^[A-Za-z].*\{$' "$file")
    names[$file]=$pattern
  done
  for a in "${!names[@]}"; do
    for b in "${!names[@]}"; do
      [[ $a < $b && -n ${names[$a]} && -n ${names[$b]} ]] || continue
      if grep -qE "\<(${names[$b]})\(" "$a" && grep -qE "\<(${names[$a]})\(" "$b"; then
        echo "breach: ${a#"$engine"/} and ${b#"$engine"/} call each other"
        status=1
      fi
    done
  done
  return $status
}

# The symbols of the objects: "file U name" for a use, "file D name" for a definition,
# files named by their sources (engine/core/log.cpp). Weak and common definitions (inline
# functions, templates) are every user's own and say nothing about who calls whom.
symbols_of() {
  local object
  for object in "$@"; do
    nm -A -C "$object"
  done | awk '
    {
      at = index($0, ":")
      file = substr($0, 1, at - 1)
      rest = substr($0, at + 1)
      sub(/.*\.dir\//, "", file)
      sub(/^(\.\/)+/, "", file)
      sub(/\.o$/, "", file)
      if (match(rest, /^ *U /)) print file " U " substr(rest, RLENGTH + 1)
      else if (match(rest, /^[0-9a-f]+ [TDBRGS] /)) print file " D " substr(rest, RLENGTH + 1)
    }'
}

# An awk function for the programs below: the words of a list joined by blanks, sorted.
AWK_SORTED='
  function sorted(list,  n, words, i, j, t, out) {
    n = split(list, words, " ")
    for (i = 2; i <= n; i++)
      for (j = i; j > 1 && words[j - 1] > words[j]; j--) { t = words[j]; words[j] = words[j - 1]; words[j - 1] = t }
    out = ""
    for (i = 1; i <= n; i++) out = out (i > 1 ? " " : "") words[i]
    return out
  }'

# The circles each folder declares: "folder|file file ..." a line. The files may go on
# over the comment lines that follow, as long as those hold file names alone.
declared_circles() {
  local engine=$1 header folder
  for header in "$engine"/*/*_internal.h; do
    folder=${header#"$engine"/}
    folder=${folder%%/*}
    awk -v folder="$folder" "$AWK_SORTED"'
      function flush() {
        print folder "|" sorted(list)
        open = 0
      }
      function take(text) { while (match(text, /[A-Za-z0-9_]+\.cpp/)) { list = list " " substr(text, RSTART, RLENGTH); text = substr(text, RSTART + RLENGTH) } }
      open && /^\/\/( [A-Za-z0-9_]+\.cpp)+\.?$/ { take($0); next }
      open { flush() }
      /^\/\/ Files that call each other round:/ { open = 1; list = ""; take(substr($0, index($0, ":") + 1)); next }
      END { if (open) flush() }' "$header"
  done
}

# Checks the calls in SYMBOLS (a file of symbols_of's lines) against the layers, the
# allow-list and the declared circle.
calls_check() {
  local engine=$1 symbols=$2 allowed="" entry a b _
  for entry in "${ALLOWED[@]}"; do
    read -r a b _ <<<"$entry"
    allowed+="$a $b;"
  done
  awk -v allowed="$allowed" -v declared="$(declared_circles "$engine" | tr '\n' ';')" "$AWK_SORTED"'
    function folder_of(f, parts) { split(f, parts, "/"); return parts[2] }
    function layer_of(d) { return d == "platform" ? 0 : d == "core" ? 1 : d == "host" ? 3 : 2 }
    function base_of(f) { sub(/.*\//, "", f); return f }
    function breach(text) { print "layers: " text; status = 1 }
    $2 == "D" { owner[substr($0, length($1) + 4)] = $1; known[$1] = 1; next }
    $2 == "U" { uses[++n_uses] = $1; used[n_uses] = substr($0, length($1) + 4); known[$1] = 1 }
    END {
      n = split(allowed, pairs, ";")
      for (i = 1; i <= n; i++) if (pairs[i] != "") allow[pairs[i]] = 1
      for (k = 1; k <= n_uses; k++) {
        a = uses[k]; b = owner[used[k]]
        if (b == "" || a == b || (a, b) in edge) continue
        edge[a, b] = used[k]
        fa = folder_of(a); fb = folder_of(b); la = layer_of(fa); lb = layer_of(fb)
        why = a " uses " used[k] " of " b
        if (la < lb) breach((la == 0 ? "the platform" : la == 1 ? "the ground" : "a module") " calls up into " fb ": " why)
        else if (la == 2 && lb == 2 && fa != fb && !((fa " " fb) in allow))
          breach(fa " calls " fb ", which the allow-list does not name: " why)
      }
      n_files = 0
      for (f in known) file[++n_files] = f
      for (i = 1; i <= n_files; i++)
        for (j = 1; j <= n_files; j++) reach[i, j] = (file[i], file[j]) in edge
      for (m = 1; m <= n_files; m++)
        for (i = 1; i <= n_files; i++)
          if (reach[i, m])
            for (j = 1; j <= n_files; j++)
              if (reach[m, j]) reach[i, j] = 1
      n = split(declared, lines, ";")
      for (i = 1; i <= n; i++) if (lines[i] != "") { wanted[lines[i]] = 1; n_declared++ }
      if (n_declared > 1) breach("more than one circle of files is declared (at most one may stay): " declared)
      for (i = 1; i <= n_files; i++) {
        if (i in placed) continue
        members = ""; folders = ""; size = 0
        for (j = 1; j <= n_files; j++)
          if (j == i || (reach[i, j] && reach[j, i])) {
            placed[j] = 1; size++
            members = members (size > 1 ? " " : "") file[j]
            if (index(" " folders " ", " " folder_of(file[j]) " ") == 0) folders = folders (folders == "" ? "" : " ") folder_of(file[j])
          }
        if (size < 2) continue
        if (folders ~ / /) { breach("files of " sorted(folders) " call each other round, across the layers or the modules: " sorted(members)); continue }
        names = ""
        split(members, list, " ")
        for (j = 1; j <= size; j++) names = names (j > 1 ? " " : "") base_of(list[j])
        key = folders "|" sorted(names)
        if (key in wanted) { found[key] = 1; continue }
        breach("files call each other round that engine/" folders "/" folders "_internal.h does not declare: " sorted(members))
      }
      for (key in wanted)
        if (!(key in found)) breach("engine/" substr(key, 1, index(key, "|") - 1) " declares a circle of files that does not call round: " substr(key, index(key, "|") + 1))
      exit status
    }' "$symbols"
}

self_test() {
  local src=$1 tmp kind status=0
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  cp -r "$src/engine" "$tmp/engine"
  if ! check "$tmp" >/dev/null; then
    echo "layers self-test: the clean tree fails"
    check "$tmp"
    return 1
  fi
  # Each plant: a file and a line appended to it that breaks one rule.
  local plants=(
    "platform/msgbox.cpp|#include \"engine/core/core.h\""
    "core/log.cpp|#include \"engine/mode/mode.h\""
    "core/core.cpp|#include \"engine/host/host.h\""
    "mode/mode.cpp|#include \"engine/host/host.h\""
    "mode/mode.cpp|#include \"engine/entity/entity.h\""
    "image/image.cpp|#include \"engine/entity/entity.h\""
    "entity/entity.cpp|#include <mutex>\nstatic std::mutex planted;"
    "tessermoor.h|#include \"engine/mode/mode_internal.h\""
    "testing.h|#include \"replay/replay_internal.h\""
    "video/video.h|#include \"video_internal.h\""
    "mode/mode.h|#include \"../entity/entity.h\""
    "input/input.h|#include <SDL.h>"
    "entity/entity_collide.cpp|static void planted() { entity_init_table(); }"
  )
  for kind in "${plants[@]}"; do
    local file=${kind%%|*} text=${kind#*|}
    rm -rf "$tmp/engine" && cp -r "$src/engine" "$tmp/engine"
    printf '%b\n' "$text" >>"$tmp/engine/$file"
    if check "$tmp" >/dev/null; then
      echo "layers self-test: not caught: $text in $file"
      status=1
    fi
  done
  # An allowance that no include uses, on the clean tree.
  rm -rf "$tmp/engine" && cp -r "$src/engine" "$tmp/engine"
  ALLOWED+=("sound mode  planted: no file of sound includes mode")
  if ! check "$tmp" | grep -q "the allow-list lets sound include mode, but no file of sound includes mode"; then
    echo "layers self-test: not caught: an allowance of sound -> mode that no include uses"
    status=1
  fi
  unset 'ALLOWED[-1]'
  local caught=$((${#plants[@]} + 1))
  if (($# > 1)); then
    calls_self_test "$src" "$tmp" "${@:2}" || status=1
    caught=$((caught + ${#call_plants[@]}))
  fi
  [[ $status == 0 ]] && echo "layers self-test: every planted breach caught ($caught)"
  return $status
}

# Each plant: symbols added to the objects' (a use the clean tree does not make), or a line
# added to a header, then what the check must say. Uses of what the other file defines.
call_plants=(
  "engine/core/log.cpp U mode_change(int)||the ground calls up into mode"
  "engine/sound/sound.cpp U video_ready()||sound calls video, which the allow-list does not name"
  "engine/video/video_batch.cpp U video_space_screen()||files call each other round that engine/video/video_internal.h does not declare: engine/video/video.cpp engine/video/video_batch.cpp"
  "engine/video/video.cpp U image_max_side()||files of image video call each other round"
  "|video/video_internal.h:// Files that call each other round: video.cpp video_batch.cpp|more than one circle of files is declared"
  "|video/video_internal.h:// Files that call each other round: video.cpp video_batch.cpp|engine/video declares a circle of files that does not call round: video.cpp video_batch.cpp"
)

calls_self_test() {
  local src=$1 tmp=$2 plant symbol header said status=0
  shift 2
  symbols_of $(objects_of "$@") >"$tmp/symbols"
  rm -rf "$tmp/engine" && cp -r "$src/engine" "$tmp/engine"
  if ! calls_check "$tmp/engine" "$tmp/symbols" >/dev/null; then
    echo "layers self-test: the clean tree's calls fail"
    calls_check "$tmp/engine" "$tmp/symbols"
    return 1
  fi
  for plant in "${call_plants[@]}"; do
    IFS='|' read -r symbol header said <<<"$plant"
    rm -rf "$tmp/engine" && cp -r "$src/engine" "$tmp/engine"
    cp "$tmp/symbols" "$tmp/planted"
    [[ -n $symbol ]] && echo "$symbol" >>"$tmp/planted"
    [[ -n $header ]] && echo "${header#*:}" >>"$tmp/engine/${header%%:*}"
    if ! calls_check "$tmp/engine" "$tmp/planted" | grep -qF "$said"; then
      echo "layers self-test: not caught: ${symbol:-$header} (wanted: $said)"
      calls_check "$tmp/engine" "$tmp/planted"
      status=1
    fi
  done
  return $status
}

# The objects named by the arguments, each of which may hold several joined by ';'.
objects_of() {
  local argument
  for argument in "$@"; do tr ';' '\n' <<<"$argument"; done | grep -v '^$'
}

if [[ ${1:-} == --self-test ]]; then
  self_test "${@:2}"
else
  status=0
  check "$1" || status=1
  if (($# > 1)); then
    symbols=$(mktemp)
    trap 'rm -f "$symbols"' EXIT
    symbols_of $(objects_of "${@:2}") >"$symbols"
    calls_check "$1/engine" "$symbols" || status=1
  fi
  exit $status
fi
