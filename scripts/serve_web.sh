#!/usr/bin/env bash
# scripts/serve_web.sh [DIR] [PORT]
# Serves the pages of the web build (DIR, build-web/site by default) on 127.0.0.1:PORT
# (8000 by default) with the two headers that make a page cross-origin isolated, which its
# threads need: Cross-Origin-Opener-Policy: same-origin and
# Cross-Origin-Embedder-Policy: require-corp. Open http://127.0.0.1:PORT/moor/ to play.
# For local play only: it serves the files under DIR and nothing else (no folder listings,
# no link that leads out of DIR), answers 400 to a path that names no file (a NUL, bytes
# that are not UTF-8, a step up) and to a Host header that is not this machine's
# (127.0.0.1, localhost or [::1]), so that a page elsewhere cannot reach it by a name of
# its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-web/site}
port=${2:-8000}
[[ -d $dir ]] || { echo "no site at $dir: scripts/build.sh build-web first" >&2; exit 1; }
exec python3 - "$dir" "$port" <<'PY'
import http.server, os, re, sys, urllib.parse

LOCAL_HOST = re.compile(r"(127\.0\.0\.1|localhost|\[::1\])(:\d+)?", re.IGNORECASE)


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

    def resolve(self):
        """(None, the real path of the request's file under the site), or (the status, None):
        400 for a path that names no file, 404 for one that leads out of the site or to a
        folder without a page."""
        path = self.path.split("?", 1)[0].split("#", 1)[0]
        if not path.startswith("/") or "\\" in path:
            return 400, None
        try:
            name = urllib.parse.unquote(path, errors="strict")
        except UnicodeDecodeError:
            return 400, None
        parts = name.split("/")
        if any(c < " " or c in "\x7f\\" for c in name) or any(p in (".", "..") for p in parts):
            return 400, None
        real = os.path.realpath(os.path.join(self.directory, *[p for p in parts if p]))
        if os.path.isdir(real):
            page = os.path.realpath(os.path.join(real, "index.html"))
            if not os.path.isfile(page) or not self.in_site(page):
                return 404, None
        if not self.in_site(real) or not os.path.exists(real):
            return 404, None
        return None, real

    def in_site(self, real):
        return real == self.directory or real.startswith(self.directory + os.sep)

    def send_head(self):
        if not LOCAL_HOST.fullmatch(self.headers.get("Host", "")):
            self.send_error(400, "Not a host name of this machine")
            return None
        status, self.resolved = self.resolve()
        if status:
            self.send_error(status, "Bad path" if status == 400 else "File not found")
            return None
        return super().send_head()

    # What the handler serves is what resolve found: a file, or a folder's index.html.
    def translate_path(self, path):
        return self.resolved

    def list_directory(self, path):
        self.send_error(404, "File not found")
        return None


directory, port = os.path.realpath(sys.argv[1]), int(sys.argv[2])
server = http.server.ThreadingHTTPServer(("127.0.0.1", port),
                                         lambda *a, **k: Handler(*a, directory=directory, **k))
print(f"Serving {directory} on http://127.0.0.1:{port}/", flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
PY
