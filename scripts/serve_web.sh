#!/usr/bin/env bash
# scripts/serve_web.sh [DIR] [PORT]
# Serves the pages of the web build (DIR, build-web/site by default) on 127.0.0.1:PORT
# (8000 by default) with the two headers that make a page cross-origin isolated, which its
# threads need: Cross-Origin-Opener-Policy: same-origin and
# Cross-Origin-Embedder-Policy: require-corp. Open http://127.0.0.1:PORT/moor/ to play.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-web/site}
port=${2:-8000}
[[ -d $dir ]] || { echo "no site at $dir: scripts/build.sh build-web first" >&2; exit 1; }
exec python3 - "$dir" "$port" <<'PY'
import functools, http.server, sys

class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript", ".data": "application/octet-stream"}

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, *args):
        pass

directory, port = sys.argv[1], int(sys.argv[2])
server = http.server.ThreadingHTTPServer(("127.0.0.1", port), functools.partial(Handler, directory=directory))
print(f"Serving {directory} on http://127.0.0.1:{port}/", flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
PY
