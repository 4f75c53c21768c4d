#!/usr/bin/env bash
# scripts/build.sh BUILD_DIR [SANITIZER] [extra cmake args...]
# Configures once and builds incrementally.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; san=${2:-}; shift $(( $# >= 2 ? 2 : 1 ))
jobs=$(nproc 2>/dev/null || echo 2)
if [[ ! -f "$dir/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$dir" -DTM_SANITIZE="$san" "$@" >/dev/null
fi
cmake --build "$dir" -j "$jobs"
