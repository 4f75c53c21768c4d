#!/usr/bin/env bash
# Builds the engine, the pack tool and the Tessermoor Test Suite, then runs the suite from
# this folder, which holds bin/test.spk; tmlog.txt is written here.
# With no display, nobody could watch it: it then takes the program on its tour of every
# screen under a private Xvfb, through real key events, and leaves the screenshots in
# screenshots/.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
scripts/deps.sh run
scripts/build.sh build-release testsuite spk tour
if [[ -z "${DISPLAY:-}" ]]; then
  echo "No display: touring the test suite under Xvfb; screenshots go to screenshots/."
  exec tests/headless.sh build-release/tests/tour/tour build-release/testsuite "$root" "$root/screenshots"
fi
exec build-release/testsuite
