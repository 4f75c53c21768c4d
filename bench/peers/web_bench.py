"""The bunnymark's page in headless Chromium: opens URL (the page, its options in the
address), waits for the one "bunnymark ..." line it prints and prints that line.

    web_bench.py URL [TIMEOUT]

The browser draws as fast as it can: no frame-rate limit, no vsync (the flags below), as
the native run draws with no frame limit."""
import asyncio
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "web"))
from browser import Browser  # noqa: E402

LOG = "document.getElementById('log').textContent"


async def main():
    url = sys.argv[1]
    timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 120
    async with Browser(["--disable-frame-rate-limit", "--disable-gpu-vsync"]) as b:
        await b.open(url)
        await b.wait_for(f"{LOG}.indexOf('bunnymark ') >= 0", timeout)
        log = await b.wait_for(LOG, 1)
        lines = [l for l in (log or "").splitlines() if l.startswith("bunnymark ")]
        if not lines or b.exceptions:
            print(f"web_bench: no result from {url} {b.exceptions[:1]}", file=sys.stderr)
            return 1
        print(lines[0])
    return 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
