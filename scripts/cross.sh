# scripts/cross.sh, sourced by the builds for another platform (scripts/web/build.sh,
# scripts/win/build.sh): what they share, the compiler cache's settings among them.
. "$root/scripts/compiler_cache.sh"

# cross_host_spk FOLDER JOBS: the pack tool built for this machine in FOLDER (configured
# the first time), which packs the games' images for the other platform; it lies at
# FOLDER/tools/spk.
cross_host_spk() {
  if [[ ! -f $1/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release "${tm_compiler_cache[@]}" -DTM_BUILD_TESTSUITE=OFF \
      -DTM_BUILD_EXAMPLES=OFF -DTM_BUILD_TESTS=OFF -DTM_BUILD_TOUR=OFF -DTM_INSTALL=OFF >/dev/null
  fi
  cmake --build "$1" -j "$2" --target spk
}

# cross_read_again FOLDER: a game's targets exist once its CMakeLists has been read: a
# changed one (or a changed cmake file) is read again before targets are named, which the
# build itself would do only after choosing them. (A folder made before the builds moved to
# Ninja keeps its Makefile.)
cross_read_again() {
  local generated=$1/build.ninja
  [[ -f $generated ]] || generated=$1/Makefile
  if [[ -n $(find "$root" -path "$root/build*" -prune -o \( -name CMakeLists.txt -o -name '*.cmake' \) \
                  -newer "$generated" -print -quit) ]]; then
    cmake "$1" >/dev/null
  fi
}
