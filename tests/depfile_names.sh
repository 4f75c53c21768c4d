#!/usr/bin/env bash
# tests/depfile_names.sh SPK WORK_DIR PNG
# spk's depfile names files so that Ninja and Make read them back as they are: a pack whose
# PNGs have a backslash, a space, '#', '%' or '$' in their names, in a folder with a ':' in
# its name, is built once, not again with nothing changed, and again when one of them
# changes, by a build.ninja and by a Makefile that read the depfile. A name that no
# depfile can hold (a line feed, a tab) is refused, naming the file, before any pack is
# written.
set -euo pipefail
spk=$1; work=$2; png=$3
rm -rf "$work"
names=('back\slash.png' 'two words.png' 'hash#1.png' 'per%cent.png' 'dollar$.png' 'trail\ space.png')
art="$work/art:1"
mkdir -p "$art"
manifest="pack art" i=0
for name in "${names[@]}"; do
  cp "$png" "$art/$name"
  manifest+=$'\n'"image$i=$name"
  i=$((i + 1))
done
printf '%s\n' "$manifest" >"$art/pack.txt"

# The same rule for each tool: build the pack and its depfile from the manifest.
command="\"$spk\" build art.spk --manifest \"$art/pack.txt\" --depfile art.spk.d && echo Packing"
mkdir -p "$work/ninja" "$work/make"
cat >"$work/ninja/build.ninja" <<NINJA
rule pack
  command = $command
  depfile = art.spk.d
  deps = gcc
build art.spk: pack
NINJA
printf 'art.spk:\n\t%s\n-include art.spk.d\n' "$command" >"$work/make/Makefile"

check() {  # check TOOL: built once, then only after a change
  local tool=$1
  packed() {
    (cd "$work/$tool" && $tool >build.log 2>&1) || { cat "$work/$tool/build.log" >&2; echo failed; return; }
    grep -c "^Packing" "$work/$tool/build.log" || true
  }
  [[ $(packed) == 1 ]] || { echo "$tool: the first build did not pack"; exit 1; }
  [[ $(packed) == 0 ]] ||
    { echo "$tool: a build with nothing changed packed again"; cat "$work/$tool/art.spk.d"; exit 1; }
  for name in "${names[@]}" pack.txt; do
    sleep 0.02; touch "$art/$name"
    [[ $(packed) == 1 ]] || { echo "$tool: a change to '$name' did not rebuild the pack"; exit 1; }
    [[ $(packed) == 0 ]] || { echo "$tool: the pack was built again with nothing changed"; exit 1; }
  done
}
check ninja
check make

# Names a depfile cannot hold: refused with the file named, and no pack written.
for bad in $'line\nfeed.png' $'a\ttab.png'; do
  cp "$png" "$work/$bad"
  if "$spk" build "$work/bad.spk" --depfile "$work/bad.spk.d" --name art "face=$work/$bad" 2>"$work/err.txt"; then
    echo "spk wrote a depfile naming $(printf %q "$bad")"; exit 1
  fi
  visible=$(printf %q "$bad" | sed "s/^\$'//; s/'\$//")
  grep -qF "depfile" "$work/err.txt" && grep -qF "$visible" "$work/err.txt" ||
    { echo "the refusal does not name the file: $(cat "$work/err.txt")"; exit 1; }
  [[ ! -e $work/bad.spk ]] || { echo "a pack was written although its depfile could not be"; exit 1; }
done
echo "depfile names: Ninja and Make rebuilt the pack once for each change, and names no depfile holds were refused"
