"""Headless Chromium driven through the DevTools protocol, for the browser tests and the
bunnymark: start it on a fresh profile, open a page, press keys, read the page's state and
its pictures, and collect every exception and console message the page gives.

Debian's python3-websockets speaks to the browser; PNG screenshots are decoded here, with
zlib alone."""
import asyncio
import atexit
import base64
import json
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import zlib

import websockets

# Every browser still running, by process group: ended when this program ends however it
# ends (an exception, Ctrl-C, or SIGTERM from a timeout), not left behind.
_running = set()


def _end_group(pgid):
    try:
        os.killpg(pgid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    _running.discard(pgid)


@atexit.register
def _end_all():
    for pgid in list(_running):
        _end_group(pgid)


def _terminated(signum, frame):
    raise SystemExit(128 + signum)


signal.signal(signal.SIGTERM, _terminated)

# The flags this machine's closed network needs (no background connections, no updates,
# no sync), a software WebGL (SwiftShader) in a headless browser, and no throttling of a
# page nobody looks at.
CHROMIUM_FLAGS = [
    "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--ignore-gpu-blocklist",
    "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
    "--disable-backgrounding-occluded-windows", "--autoplay-policy=no-user-gesture-required",
    "--window-size=800,700", "--no-default-browser-check", "--disable-extensions",
]

# Keys as the page's key events carry them: (key, code, Windows key code, text).
KEYS = {
    "Return": ("Enter", "Enter", 13, "\r"),
    "Escape": ("Escape", "Escape", 27, ""),
    "Left": ("ArrowLeft", "ArrowLeft", 37, ""),
    "Up": ("ArrowUp", "ArrowUp", 38, ""),
    "Right": ("ArrowRight", "ArrowRight", 39, ""),
    "Down": ("ArrowDown", "ArrowDown", 40, ""),
    "Space": (" ", "Space", 32, " "),
    "F": ("f", "KeyF", 70, "f"),
    "Q": ("q", "KeyQ", 81, "q"),
}


def decode_png(data):
    """(width, height, rows of RGBA bytes) of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width, height, colour = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), "PNG of a kind not read here"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    if channels == 3:
        rows = [b"".join(r[i:i + 3] + b"\xff" for i in range(0, len(r), 3)) for r in rows]
    return width, height, rows


class Picture:
    """The canvas as a screenshot showed it, at the canvas's own size (640 x 480 pixels for
    a game of the default size), read by pixel or by 2D unit of the default stage."""

    def __init__(self, png):
        self.png = png
        self.width, self.height, self.rows = decode_png(png)

    def pixel(self, x, y):
        r = self.rows[y]
        return r[x * 4], r[x * 4 + 1], r[x * 4 + 2]

    def unit(self, ux, uy):
        return self.pixel(ux * 2, uy * 2)

    def count(self, x0, y0, x1, y1, test):
        return sum(1 for y in range(y0, y1) for x in range(x0, x1) if test(self.unit(x, y)))

    def differs(self, other, step=4):
        """Pixels that differ from another picture, sampled every `step` pixels."""
        return sum(1 for y in range(0, self.height, step) for x in range(0, self.width, step)
                   if self.pixel(x, y) != other.pixel(x, y))


class Browser:
    """One headless Chromium with one page; a context manager that always ends it."""

    def __init__(self, extra_flags=()):
        self.extra_flags = list(extra_flags)
        self.proc = None
        self.profile = None
        self.ws = None
        self.next_id = 0
        self.pending = {}
        self.exceptions = []
        self.console = []
        self.reader = None
        self.refused = []  # (URL suffix, status) that the page's requests are answered with

    async def __aenter__(self):
        self.profile = tempfile.mkdtemp(prefix="tm-chromium-")
        args = ["chromium", *CHROMIUM_FLAGS, *self.extra_flags, f"--user-data-dir={self.profile}",
                "--remote-debugging-port=0", "about:blank"]
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     start_new_session=True)
        _running.add(self.proc.pid)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + 60
        while not os.path.exists(port_file) or os.path.getsize(port_file) == 0:
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("chromium did not start")
            await asyncio.sleep(0.1)
        await asyncio.sleep(0.1)
        port = open(port_file).read().split()[0]
        # The page target: the one about:blank opened.
        targets = []
        while not targets:
            if time.monotonic() > deadline:
                raise RuntimeError("chromium has no page")
            proc = await asyncio.create_subprocess_exec(
                "/usr/bin/python3", "-c",
                f"import urllib.request;print(urllib.request.urlopen('http://127.0.0.1:{port}/json/list').read().decode())",
                stdout=asyncio.subprocess.PIPE)
            out, _ = await proc.communicate()
            targets = [t for t in json.loads(out or b"[]") if t.get("type") == "page"]
            if not targets:
                await asyncio.sleep(0.2)
        self.ws = await websockets.connect(targets[0]["webSocketDebuggerUrl"], max_size=64 * 1024 * 1024)
        self.reader = asyncio.create_task(self._read())
        await self.send("Runtime.enable")
        await self.send("Page.enable")
        return self

    async def __aexit__(self, *exc):
        if self.reader:
            self.reader.cancel()
        try:
            if self.ws:
                await asyncio.wait_for(self.ws.close(), 5)
        except Exception:
            pass
        if self.proc:
            _end_group(self.proc.pid)
            self.proc.wait(timeout=30)
        if self.profile:
            shutil.rmtree(self.profile, ignore_errors=True)

    async def _read(self):
        async for message in self.ws:
            msg = json.loads(message)
            if "id" in msg and msg["id"] in self.pending:
                self.pending.pop(msg["id"]).set_result(msg)
            elif msg.get("method") == "Runtime.exceptionThrown":
                d = msg["params"]["exceptionDetails"]
                e = d.get("exception", {})
                self.exceptions.append(" ".join(str(x) for x in (
                    d.get("text"), e.get("description") or e.get("value"), d.get("url", ""), d.get("lineNumber", "")) if x))
            elif msg.get("method") == "Fetch.requestPaused":
                asyncio.create_task(self._refuse(msg["params"]))
            elif msg.get("method") == "Runtime.consoleAPICalled":
                args = msg["params"]["args"]
                self.console.append(" ".join(str(a.get("value", a.get("description", ""))) for a in args))

    async def send(self, method, timeout=60, **params):
        self.next_id += 1
        future = asyncio.get_running_loop().create_future()
        self.pending[self.next_id] = future
        await self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        msg = await asyncio.wait_for(future, timeout)
        if "error" in msg:
            raise RuntimeError(f"{method}: {msg['error']}")
        return msg.get("result", {})

    async def refuse(self, suffix, status=404, phrase="File not found"):
        """From now on, every request for a URL ending in `suffix` is answered with `status`
        and no file, as a server that does not have it would."""
        self.refused.append((suffix, status, phrase))
        await self.send("Fetch.enable", patterns=[{"urlPattern": "*" + s} for s, _, _ in self.refused])

    async def _refuse(self, params):
        url = params["request"]["url"]
        status, phrase = next(((c, p) for s, c, p in self.refused if url.endswith(s)), (404, "File not found"))
        body = base64.b64encode(phrase.encode()).decode()
        await self.send("Fetch.fulfillRequest", requestId=params["requestId"], responseCode=status,
                        responsePhrase=phrase, body=body,
                        responseHeaders=[{"name": "Content-Type", "value": "text/plain"}])

    async def open(self, url):
        await self.send("Page.navigate", url=url)

    async def eval(self, expression):
        result = await self.send("Runtime.evaluate", expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails'].get('text')}")
        return result["result"].get("value")

    async def wait_for(self, expression, timeout):
        """Polls a page expression until it is true; its last value either way."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                value = await self.eval(expression)
            except RuntimeError:  # the page is not there yet
                value = None
            if value or time.monotonic() > deadline:
                return value
            await asyncio.sleep(0.1)

    async def key(self, name, down):
        key, code, vk, text = KEYS[name]
        params = dict(key=key, code=code, windowsVirtualKeyCode=vk, nativeVirtualKeyCode=vk)
        if down:
            await self.send("Input.dispatchKeyEvent", type="keyDown" if text else "rawKeyDown",
                            text=text, unmodifiedText=text, **params)
        else:
            await self.send("Input.dispatchKeyEvent", type="keyUp", **params)

    async def tap(self, name, hold=0.1):
        await self.key(name, True)
        await asyncio.sleep(hold)
        await self.key(name, False)

    async def picture(self):
        """The canvas, as a screenshot of its place on the page at the canvas's own size,
        however large the page shows it."""
        box = await self.eval("(function(){var r=document.getElementById('canvas').getBoundingClientRect();"
                              "return [r.left, r.top, r.width, r.height];})()")
        size = await self.eval("[document.getElementById('canvas').width, document.getElementById('canvas').height]")
        # The page keeps the canvas's shape to a pixel: the clip takes it exactly.
        scale = size[0] / box[2]
        shot = await self.send("Page.captureScreenshot", format="png",
                               clip=dict(x=box[0], y=box[1], width=box[2], height=size[1] / scale, scale=scale))
        return Picture(base64.b64decode(shot["data"]))

    async def click(self, element_id):
        """A click of the left button at the middle of the element."""
        box = await self.eval(f"(function(){{var r=document.getElementById('{element_id}').getBoundingClientRect();"
                              "return [r.left + r.width / 2, r.top + r.height / 2];})()")
        for kind in ("mousePressed", "mouseReleased"):
            await self.send("Input.dispatchMouseEvent", type=kind, x=box[0], y=box[1], button="left", clickCount=1)

    async def set_viewport(self, width, height):
        """The page's viewport as a browser window of that inner size would give it."""
        await self.send("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1,
                        mobile=False)

    async def screenshot_page(self):
        """The whole page as it shows, the page's own boxes with the canvas."""
        shot = await self.send("Page.captureScreenshot", format="png")
        return Picture(base64.b64decode(shot["data"]))

    async def wait_picture(self, test, timeout):
        """Screenshots until one passes the test; the last one either way."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                pic = await self.picture()
            except RuntimeError:  # the page is not there yet
                if time.monotonic() > deadline:
                    raise
                await asyncio.sleep(0.1)
                continue
            if test(pic) or time.monotonic() > deadline:
                return pic
            await asyncio.sleep(0.1)
