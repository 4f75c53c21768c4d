#!/usr/bin/env bash
# Builds the engine and the Tessermoor Test Suite, then runs it from this folder, which
# holds bin/test.spk; tmlog.txt is written here. With no display it starts a private Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
scripts/deps.sh
scripts/build.sh build-release "" -DCMAKE_BUILD_TYPE=Release -DTM_BUILD_TESTS=OFF
if [[ -z "${DISPLAY:-}" ]]; then
  exec tests/headless.sh build-release/testsuite
fi
exec build-release/testsuite
