"""scripts/serve_web.sh on a site of its own: it serves the site's files with the two
cross-origin isolation headers, and nothing else: no folder listings, nothing a link inside
the site points to outside it, a 400 for a path that names no file (a NUL, a byte that is
not UTF-8, a step up) or a Host that is not this machine's, and it goes on answering.

    serve_test.py

Prints "ok" or "FAIL" a check, then "N passed, N failed"; exits 0 when every check passed."""
import http.client
import os
import socket
import subprocess
import sys
import tempfile
import time

from checks import check, summary

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def request(port, path, host=None):
    """(status, headers, body) of one GET of the raw path, or (None, {}, error) when the
    server drops the connection."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        conn.putrequest("GET", path, skip_host=True, skip_accept_encoding=True)
        conn.putheader("Host", host if host is not None else f"127.0.0.1:{port}")
        conn.endheaders()
        response = conn.getresponse()
        return response.status, response.headers, response.read()
    except (http.client.HTTPException, OSError) as e:
        return None, {}, str(e).encode()
    finally:
        conn.close()


def make_site(top):
    """A site with a game's page, a folder without one, and links out of the site."""
    site = os.path.join(top, "site")
    outside = os.path.join(top, "outside")
    os.makedirs(os.path.join(site, "game"))
    os.makedirs(os.path.join(site, "bare"))
    os.makedirs(outside)
    with open(os.path.join(site, "game", "index.html"), "w") as f:
        f.write("<title>game</title>")
    with open(os.path.join(site, "game", "game.wasm"), "wb") as f:
        f.write(b"\0asm")
    with open(os.path.join(site, "bare", "notes.txt"), "w") as f:
        f.write("not a page")
    with open(os.path.join(outside, "secret.txt"), "w") as f:
        f.write("secret")
    with open(os.path.join(outside, "index.html"), "w") as f:
        f.write("secret page")
    os.symlink(outside, os.path.join(site, "out-dir"))
    os.symlink(os.path.join(outside, "secret.txt"), os.path.join(site, "game", "secret.txt"))
    os.symlink(os.path.join(site, "game", "game.wasm"), os.path.join(site, "bare", "inside.wasm"))
    return site


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def main():
    with tempfile.TemporaryDirectory(prefix="tm-serve-") as top:
        site = make_site(top)
        port = free_port()
        server = subprocess.Popen([os.path.join(ROOT, "scripts", "serve_web.sh"), site, str(port)],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            deadline = time.monotonic() + 20
            while request(port, "/game/")[0] is None and time.monotonic() < deadline:
                time.sleep(0.05)
            run_checks(port)
        finally:
            server.terminate()
            try:
                log = server.communicate(timeout=10)[0].decode(errors="replace")
            except subprocess.TimeoutExpired:
                server.kill()
                log = server.communicate()[0].decode(errors="replace")
        check("Traceback" not in log, "the server wrote no traceback" + (f":\n{log}" if "Traceback" in log else ""))
    return summary()


def run_checks(port):
    status, headers, body = request(port, "/game/")
    check(status == 200 and b"<title>game</title>" in body, f"a page is served ({status})")
    check(headers.get("Cross-Origin-Opener-Policy") == "same-origin" and
          headers.get("Cross-Origin-Embedder-Policy") == "require-corp", "with the cross-origin isolation headers")
    status, headers, _ = request(port, "/game/game.wasm")
    check(status == 200 and headers.get("Content-Type") == "application/wasm", "a .wasm file is served as application/wasm")
    status, headers, _ = request(port, "/game")
    check(status == 301 and headers.get("Location") == "/game/", f"a folder's name without its slash leads to it ({status})")
    status, _, _ = request(port, "/bare/inside.wasm")
    check(status == 200, f"a link to a file inside the site is followed ({status})")

    # (what, path, status wanted): nothing outside the site, no listing, bad paths refused.
    cases = [
        ("a folder without a page is not listed", "/bare/", 404),
        ("the site's top is not listed", "/", 404),
        ("a link to a folder outside the site is not followed", "/out-dir/secret.txt", 404),
        ("nor to that folder's page", "/out-dir/", 404),
        ("a link to a file outside the site is not followed", "/game/secret.txt", 404),
        ("a missing file is not found", "/game/missing.js", 404),
        ("a NUL in the path", "/game/%00", 400),
        ("a NUL in a folder's name", "/%00/index.html", 400),
        ("a byte that is not UTF-8", "/game/%ff.js", 400),
        ("a lone surrogate", "/game/%ed%a0%80.js", 400),
        ("a step up", "/game/../game/index.html", 400),
        ("a step up, encoded", "/game/%2e%2e/game/index.html", 400),
        ("a backslash", "/game\\index.html", 400),
        ("a path not starting at the top", "game/index.html", 400),
        ("an absolute address", "http://example.com/game/", 400),
    ]
    for what, path, wanted in cases:
        status, _, body = request(port, path)
        check(status == wanted, f"{what}: {path!r} answers {wanted} ({status})")
        check(b"secret" not in body, f"{what}: nothing from outside the site")

    # (Host header, status wanted): the names of this machine only.
    hosts = [
        (f"127.0.0.1:{port}", 200), ("127.0.0.1", 200), (f"localhost:{port}", 200), ("localhost", 200),
        (f"[::1]:{port}", 200), ("evil.example", 400), (f"evil.example:{port}", 400),
        (f"127.0.0.1.evil.example:{port}", 400), ("", 400),
    ]
    for host, wanted in hosts:
        status, _, _ = request(port, "/game/", host=host)
        check(status == wanted, f"Host {host!r} answers {wanted} ({status})")

    status, _, _ = request(port, "/game/")
    check(status == 200, f"the server still answers after them all ({status})")


if __name__ == "__main__":
    sys.exit(main())
