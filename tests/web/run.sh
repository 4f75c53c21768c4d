#!/usr/bin/env bash
# tests/web/run.sh [SHOTS]
# The browser stage: checks the local server on a site of its own (tests/web/serve_test.py),
# builds the showcase game, the test suite, the TrueType and stage examples and the font
# corpus's page for the web (Release, the libraries from Debian's sources cached in
# build-web), serves build-web/site on a free port of 127.0.0.1 with the cross-origin
# isolation headers, and plays the pages in headless Chromium (tests/web/web_test.py).
# Screenshots go to SHOTS (build-web/shots by default). The server, the browser and every
# child end with this script, whatever happens; the whole stage is bounded in time.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
shots=${1:-$root/build-web/shots}

# Debian's Python has python3-websockets; a python3 earlier on the path may not.
python=/usr/bin/python3
timeout --kill-after=10 60 $python tests/web/serve_test.py

# The pages it plays (test.sh builds the same ones beside its first stages).
scripts/build.sh build-web testsuite moor fonts stage ttf_corpus

port=$($python -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
setsid scripts/serve_web.sh "$root/build-web/site" "$port" >"$root/build-web/serve.log" 2>&1 &
server=$!
trap 'kill -- -"$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  $python -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/moor/')" 2>/dev/null && break
  sleep 0.1
done

# web_test.py ends each browser it starts, also when the timeout stops it (SIGTERM), should
# it ever hang.
timeout --kill-after=20 600 $python tests/web/web_test.py "http://127.0.0.1:$port/" "$shots"
