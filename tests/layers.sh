#!/usr/bin/env bash
# tests/layers.sh SOURCE_DIR          checks the engine's layers; prints each breach
# tests/layers.sh --self-test SOURCE_DIR   plants one bad include of each kind in a copy,
#                                          and an allowance no include uses, and checks
#                                          that each is caught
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
set -u

# Sideways includes between modules: "from to reason".
ALLOWED=(
  "entity image  sprites and tile maps take their sizes from the image table and draw with image_draw"
  "entity video  entity and tile-map drawing subtract the frame's camera snapshot"
  "image video  image_draw_world subtracts the frame's camera snapshot"
  "input video  the pointer is turned into stage units from the window's size"
  "tilemap entity  a Tiled map becomes a tile-map entity"
  "tilemap image  a map's tileset is looked up by name in the image table"
  "draw video  shapes are drawn in the stage the frame set up and put back its default state"
  "video image  the window's icon is read back from an image slot's texture"
  "replay entity  the checks of a recording hash the entity table, and a frame shows the world its pass left"
  "replay input  a recording keeps each pass's input, and a replay gives it back, through the input's words"
  "replay mode  a replay's steps are compared with the switches the mode module has waiting"
  "replay video  a recording keeps the window's and the stage's sizes, and a replay sets them"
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
  [[ $status == 0 ]] && echo "layers self-test: every planted breach caught ($((${#plants[@]} + 1)))"
  return $status
}

if [[ ${1:-} == --self-test ]]; then
  self_test "$2"
else
  check "$1"
fi
