"""The browser stage: pages built for the web, played in headless Chromium through real
key and mouse events: the showcase game, the Tessermoor Test Suite, the fonts example's
TrueType text, the stage example's 960 x 540 canvas in windows of several sizes and in full
screen, the font fuzzer's corpus read through its checks, and the error box, for an error
of the engine's and for a data file the server does not send.

    web_test.py URL SHOTS

URL is the site's address (scripts/serve_web.sh serves it), SHOTS a folder for the
screenshots. Prints "ok" or "FAIL" a check, then "N passed, N failed"; exits 0 when every
check passed. Every wait has a deadline: a page that throws, draws nothing or does not
answer a key fails its checks rather than hanging."""
import asyncio
import os
import sys

from browser import Browser
from checks import check, summary

def save(picture, shots, name):
    path = os.path.join(shots, name)
    with open(path, "wb") as f:
        f.write(picture.png)
    print(f"     screenshot {path}", flush=True)


LOG = "document.getElementById('log').textContent"
CORPUS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fuzz", "ttf_corpus")
ENDED = "document.body.dataset.ended"


async def page_state(b, what):
    """What every page must show: cross-origin isolation."""
    check(await b.eval("self.crossOriginIsolated") is True, f"{what}: the page is cross-origin isolated")


async def open_running(b, url, name):
    """The page site/NAME/ opened and its game running, with what every page must show."""
    await b.open(url + name + "/")
    await b.wait_for("document.getElementById('status').textContent.startsWith('Running')", 60)
    await page_state(b, name)


def no_exception(b, what):
    check(not b.exceptions, f"{what}: no exception reached the page" + (f" ({b.exceptions[0][:300]})" if b.exceptions else ""))


async def ends_on_escape(b, what, hold_for_end=20):
    await b.tap("Escape")
    ended = await b.wait_for(ENDED, hold_for_end)
    check(ended == "0", f"{what}: Escape ends the run, with exit status 0")
    status = await b.eval("document.getElementById('status').textContent")
    shown = await b.eval("!document.getElementById('ended').hidden")
    check(status.startswith("The game has ended") and shown, f"{what}: the page says the game has ended")
    log = await b.eval(LOG)
    check(log.rstrip().endswith("-- End of log --") and "Memory leaks detected" not in log,
          f"{what}: the log ends in order, with no leak")
    check("**ERROR**" not in log, f"{what}: no error was reported")
    saved = await b.eval("Module.FS.readFile('/tmlog.txt', {encoding: 'utf8'})")
    check(saved.rstrip().endswith("-- End of log --") and saved.startswith("Tessermoor"),
          f"{what}: tmlog.txt, which the page offers, holds the whole run")
    no_exception(b, what)


# ---- The showcase game ----

HERO_SHIRT = (160, 40, 40)


def hero_x(pic):
    """Mean x of the hero's shirt below the score line, or None."""
    xs = [x for y in range(32, pic.height, 2) for x in range(0, pic.width, 2) if pic.pixel(x, y) == HERO_SHIRT]
    return sum(xs) / len(xs) if xs else None


HEADING = (242, 217, 153)  # the cream of Moor's headings


def title_drawn(pic):
    """The big cream title letters at the top."""
    near = lambda p: all(abs(a - b) <= 12 for a, b in zip(p, HEADING))
    return sum(1 for y in range(40, 112, 2) for x in range(170, 460, 2) if near(pic.pixel(x, y))) > 200


async def moor(b, url, shots):
    await open_running(b, url, "moor")
    title = await b.wait_picture(title_drawn, 30)
    save(title, shots, "moor-title.png")
    check(title_drawn(title), "moor: the title is drawn")
    log = await b.wait_for(LOG + ".indexOf('[SOUND] ') >= 0 && " + LOG, 20)
    check(bool(log) and ("[SOUND] Sound systems are go." in log or "[SOUND] No audio device: sound is off." in log),
          "moor: sound started, or its single line says it is off")

    await b.tap("Return")
    level = await b.wait_picture(lambda p: p.differs(title) > 2000 and hero_x(p) is not None, 20)
    save(level, shots, "moor-level1.png")
    check(level.differs(title) > 2000, "moor: Return starts level 1 (the picture changes)")
    start = hero_x(level)
    check(start is not None, "moor: level 1 shows the hero")

    # Short steps, each looked at once the key is up: the hero walks 80 units a second,
    # and held for as long as a slow screenshot takes, it would walk into the road's light.
    async def step(key, moved, tries=8):
        pic = None
        for _ in range(tries):
            await b.tap(key, 0.25)
            pic = await b.wait_picture(lambda p: moved(hero_x(p)), 2)
            if moved(hero_x(pic)):
                break
        return pic

    right_pic = await step("Right", lambda x: x is not None and start is not None and x > start + 8)
    save(right_pic, shots, "moor-right.png")
    right = hero_x(right_pic)
    check(start is not None and right is not None and right > start + 8,
          f"moor: Right moves the hero right (from x {start} to {right})")
    left_pic = await step("Left", lambda x: x is not None and right is not None and x < right - 8)
    left = hero_x(left_pic)
    check(right is not None and left is not None and left < right - 8,
          f"moor: Left moves the hero back (from x {right} to {left})")

    await ends_on_escape(b, "moor")
    save(await b.picture(), shots, "moor-ended.png")


# ---- The test suite ----

def not_black(p):
    return p[0] + p[1] + p[2] > 30


def char_shirt(p):
    return p[0] < 80 and 60 < p[1] < 130 and p[2] > 180


def reddish(p):
    return p[0] > 200 and p[0] > p[2] + 40


def top_of_char(pic, x0, x1):
    for y in range(0, 240):
        for x in range(x0, x1):
            if char_shirt(pic.unit(x, y)):
                return y
    return -1


async def screen_changes(b):
    log = await b.eval(LOG)
    return log.count("[MODE] Changed to mode ")


async def press_until(b, key, changes, timeout=20):
    """Taps an arrow until the log shows `changes` switches in all; True once it does."""
    for _ in range(int(timeout / 0.5)):
        if await screen_changes(b) >= changes:
            return True
        await b.tap(key, 0.15)
        if await b.wait_for(f"{LOG}.split('[MODE] Changed to mode ').length - 1 >= {changes}", 0.5):
            return True
    return False


async def testsuite(b, url, shots):
    await open_running(b, url, "testsuite")
    faces = [("spinning face", 16, 16, 48, 48), ("flipping face", 16, 112, 48, 144),
             ("frame-stepping face", 16, 160, 48, 192)]

    def face_drawn(pic, f):
        return pic.count(f[1] + 4, f[2] + 4, f[3] - 4, f[4] - 4, not_black) > 300

    def filtered_drawn(pic):
        return pic.count(148, 20, 172, 44, lambda p: p[2] < 20 and p[0] > 100) > 200

    one = await b.wait_picture(lambda p: all(face_drawn(p, f) for f in faces) and filtered_drawn(p), 30)
    save(one, shots, "testsuite-screen1.png")
    check(one.width == 640 and one.height == 480, "testsuite: the canvas is 640x480")
    for f in faces:
        check(face_drawn(one, f), f"testsuite: screen 1 draws the {f[0]}")
    check(filtered_drawn(one), "testsuite: screen 1 draws the colour-filtered face (no blue, red kept)")
    check(one.count(4, 4, 44, 12, not_black) > 20, "testsuite: screen 1 shows its indicator")

    changes = await screen_changes(b)
    check(await press_until(b, "Right", changes + 1), "testsuite: Right leads to screen 2")

    def wanderers(pic):
        return pic.count(0, 24, 320, 224, char_shirt)

    two = await b.wait_picture(lambda p: wanderers(p) > 0, 20)
    early = wanderers(two)
    later = await b.wait_picture(lambda p: wanderers(p) > early, 20)
    save(later, shots, "testsuite-screen2.png")
    check(early > 0, "testsuite: screen 2 shows wanderers")
    check(wanderers(later) > early, "testsuite: more wanderers as time goes on")
    check(later.count(288, 8, 304, 12, not_black) > 0, "testsuite: screen 2 shows \"Num:\"")

    check(await press_until(b, "Right", changes + 2), "testsuite: Right again leads to screen 3")

    def spinner(pic):
        return pic.count(0, 0, 80, 80, reddish) > 400

    def keyboard_row(pic):
        return pic.count(0, 136, 32, 140, not_black) > 10

    three = await b.wait_picture(lambda p: spinner(p) and top_of_char(p, 112, 144) > 0 and keyboard_row(p), 20)
    save(three, shots, "testsuite-screen3.png")
    check(spinner(three), "testsuite: screen 3 shows the large red spinner")
    walker = top_of_char(three, 112, 144)
    check(walker > 0, "testsuite: screen 3 shows the walker")
    check(keyboard_row(three), "testsuite: the player list has a row for the keyboard")
    await b.key("Up", True)
    up = await b.wait_picture(lambda p: 0 <= top_of_char(p, 112, 144) < walker, 20)
    await b.key("Up", False)
    after = top_of_char(up, 112, 144)
    check(0 <= after < walker, "testsuite: holding Up walks the walker up")

    check(await press_until(b, "Left", changes + 3), "testsuite: Left leads back to screen 2")
    check(await press_until(b, "Left", changes + 4), "testsuite: Left again leads back to screen 1")
    await ends_on_escape(b, "testsuite")


# ---- TrueType text: the fonts example ----

FONTS_CLEAR = (26, 26, 41)   # the example's clear colour, 0.1, 0.1, 0.16
TITLE_CREAM = (242, 217, 153)
BODY_WHITE = (255, 255, 255)


def between(p, a, b, tol=10):
    """Whether p is a blend of a and b strictly between them (an anti-aliased edge)."""
    span = [bi - ai for ai, bi in zip(a, b)]
    k = max(range(3), key=lambda i: abs(span[i]))
    t = (p[k] - a[k]) / span[k]
    return 0.15 < t < 0.85 and all(abs(a[i] + t * span[i] - p[i]) <= tol for i in range(3))


def near(p, q, tol=12):
    return all(abs(x - y) <= tol for x, y in zip(p, q))


def ink(pic, x0, y0, x1, y1, colour):
    """(solid, blended): pixels of the colour and pixels of its anti-aliased edges, one in
    four looked at (one of each 2 x 2 unit)."""
    solid = blended = 0
    for y in range(y0, y1, 2):
        for x in range(x0, x1, 2):
            p = pic.pixel(x, y)
            if near(p, colour):
                solid += 1
            elif between(p, FONTS_CLEAR, colour):
                blended += 1
    return solid, blended


def title(pic):
    return ink(pic, 160, 8, 480, 80, TITLE_CREAM)


def title_ttf(pic):
    solid, blended = title(pic)
    return solid > 75 and blended > 25


def paragraph(pic):
    return ink(pic, 16, 124, 624, 330, BODY_WHITE)


async def fonts(b, url, shots):
    await open_running(b, url, "fonts")
    first = await b.wait_picture(lambda p: title_ttf(p) and paragraph(p)[1] > 75, 30)
    save(first, shots, "fonts.png")
    solid, blended = title(first)
    check(solid > 75 and blended > 25,
          f"fonts: the TrueType title is drawn, its edges anti-aliased ({solid} solid, {blended} blended)")
    solid, blended = paragraph(first)
    check(solid > 125 and blended > 75, f"fonts: the TrueType paragraph is drawn ({solid} solid, {blended} blended)")
    log = await b.eval(LOG)
    check("[TEXT] Font 'DejaVuSans.ttf' loaded into slot" in log, "fonts: the log has the fonts loaded")

    # Right aligns the paragraph to the right: its ink leaves the left half for the right.
    def left_half(pic):
        return ink(pic, 16, 124, 320, 330, BODY_WHITE)[0]

    await b.tap("Right")
    await b.tap("Right")
    before = left_half(first)
    right = await b.wait_picture(lambda p: left_half(p) < before // 4, 10)
    save(right, shots, "fonts-right.png")
    check(left_half(right) < before // 4 and paragraph(right)[0] > 125,
          "fonts: Right aligns the paragraph to the right")
    await ends_on_escape(b, "fonts")


# ---- The page around a game of its own size: the stage example, 960 x 540 ----

RECT = ("(function(id){var r=document.getElementById(id).getBoundingClientRect();"
        "return [r.left, r.top, r.width, r.height];})")


async def shown(b, element_id="canvas"):
    return await b.eval(f"{RECT}('{element_id}')")


def shape_kept(box, w=16, h=9):
    return box[2] > 0 and box[3] > 0 and abs(box[2] / box[3] - w / h) < 0.01


async def settled(b, test, timeout=5):
    """The canvas's place once it passes the test (the page refits at a resize), or the last."""
    deadline = asyncio.get_running_loop().time() + timeout
    while True:
        box = await shown(b)
        if test(box) or asyncio.get_running_loop().time() > deadline:
            return box
        await asyncio.sleep(0.1)


async def page_sizes(b, url, shots):
    await open_running(b, url, "stage")
    status = await b.eval("document.getElementById('status').textContent")
    check(status == "Running.", f"stage: the status line does not offer Escape, which the game owns ({status!r})")
    size = await b.eval("[canvas.width, canvas.height]")
    check(size == [960, 540], f"stage: the canvas takes the game's window size, 960 x 540 ({size})")
    view = await b.eval("[innerWidth, innerHeight]")
    box = await shown(b)
    bar = await shown(b, "bar")
    check(shape_kept(box), f"stage: in a 1280 x 800 window ({view[0]} x {view[1]} inside) the canvas is 16:9 ({box})")
    check(box[0] >= 0 and box[0] + box[2] <= view[0] and bar[1] + bar[3] <= view[1] and bar[1] >= box[1] + box[3],
          f"stage: the canvas and the status line under it are in the window (canvas {box}, status {bar})")
    check(abs(bar[0] - box[0]) < 1 and abs(bar[2] - box[2]) < 1, "stage: the status line is as wide as the canvas")
    pic = await b.wait_picture(lambda p: p.count(0, 0, 240, 7, lambda q: q[0] + q[1] + q[2] > 200) > 50, 20)
    save(pic, shots, "stage.png")
    check(pic.width == 960 and pic.height == 540, f"stage: the picture is the canvas's 960 x 540 ({pic.width} x {pic.height})")

    # Larger and smaller windows: the canvas follows, its shape kept; a pixel-perfect game
    # is shown at whole numbers of pixels.
    await b.set_viewport(2200, 1400)
    large = await settled(b, lambda r: r[2] > 1500)
    check(shape_kept(large) and large[2] > 1500, f"stage: a 2200 x 1400 window shows it larger, 16:9 ({large})")
    check(not await b.eval("document.getElementById('screen').classList.contains('whole')"),
          "stage: at a scale of 2.2 or so, smoothly")
    await b.eval("Module.tmPageSet('pixelPerfect', true)")
    whole = await settled(b, lambda r: r[2] == 1920)
    check(whole[2:] == [1920, 1080] and await b.eval("document.getElementById('screen').classList.contains('whole')"),
          f"stage: pixel-perfect, at twice its size exactly ({whole})")
    await b.eval("Module.tmPageSet('pixelPerfect', false)")
    await b.set_viewport(640, 480)
    small = await settled(b, lambda r: r[2] < 640)
    check(shape_kept(small) and small[2] < 640 and small[1] + small[3] <= 480,
          f"stage: a 640 x 480 window shows it smaller, whole, 16:9 ({small})")
    await b.send("Emulation.clearDeviceMetricsOverride")
    back = await settled(b, lambda r: abs(r[2] - box[2]) < 1)
    check(back == box, f"stage: back in the 1280 x 800 window, as it was ({back})")

    # Full screen: the page's button, and the game's own (F), which the page grants.
    await b.click("fullscreen")
    full = await b.wait_for("document.fullscreenElement && document.fullscreenElement.id", 5)
    screen = await b.eval("[innerWidth, innerHeight]")
    fbox = await settled(b, lambda r: shape_kept(r) and (abs(r[2] - screen[0]) < 1 or abs(r[3] - screen[1]) < 1))
    check(full == "stage" and shape_kept(fbox) and (abs(fbox[2] - screen[0]) < 1 or abs(fbox[3] - screen[1]) < 1),
          f"stage: the Full screen button shows the canvas on the whole screen, 16:9 ({fbox} of {screen})")
    await b.eval("document.exitFullscreen()")
    check(await b.wait_for("!document.fullscreenElement", 5), "stage: and back")
    await b.tap("F")
    full = await b.wait_for("document.fullscreenElement && document.fullscreenElement.id", 5)
    check(full == "stage" and await b.eval("canvas.width") == 960, "stage: the game's F asks the page for full screen, "
          "at the window's size")
    await b.tap("F")
    check(await b.wait_for("!document.fullscreenElement", 5), "stage: F again leaves it")
    await settled(b, lambda r: abs(r[2] - box[2]) < 1)

    # Escape is the game's (it pauses); Q then quits, and the overlay covers the canvas.
    await b.tap("Escape")
    await asyncio.sleep(0.5)
    check(not await b.eval(ENDED) and (await b.eval("document.getElementById('status').textContent")) == "Running.",
          "stage: Escape does not end the run")
    await b.tap("Q")
    ended = await b.wait_for(ENDED, 20)
    check(ended == "0", "stage: Q from the pause ends the run, with exit status 0")
    over = await shown(b, "ended")
    check(await b.eval("!document.getElementById('ended').hidden") and over == await shown(b),
          f"stage: the overlay lies over the canvas ({over})")
    save(await b.screenshot_page(), shots, "stage-ended.png")
    no_exception(b, "stage")


# ---- The font fuzzer's corpus, read in the browser ----

async def ttf_corpus(b, url, shots):
    await b.open(url + "ttf_corpus/")
    ended = await b.wait_for(ENDED, 60)
    log = await b.eval(LOG) or ""
    seeds = sorted(n for n in os.listdir(CORPUS) if not n.endswith(".md"))
    read = [line for line in log.split("\n") if line.startswith("[CORPUS] ")]
    check(ended == "0", f"ttf corpus: every seed read through the fuzz target's checks, no fault (status {ended})")
    missing = [n for n in seeds if not any(line.startswith(f"[CORPUS] {n}: ") for line in read)]
    check(not missing, f"ttf corpus: each of the {len(seeds)} seeds has its line" + (f" (not {missing})" if missing else ""))
    check(any(line.endswith(" glyphs") for line in read), "ttf corpus: fonts load, with glyphs")
    check(any("refused: not a font SDL_ttf can read" in line for line in read), "ttf corpus: a file that is no font is refused")
    check(not b.exceptions, "ttf corpus: no exception reached the page")


# ---- The error box ----

# Takes the test suite's pack out of the page's file system just before main runs: its
# first screen cannot load it, and the engine reports the error.
WITHOUT_PACK = """
Object.defineProperty(window, 'Module', {
  configurable: true,
  get: function () { return window.__module; },
  set: function (m) {
    m.onRuntimeInitialized = function () { m.FS.unlink('/bin/test.spk'); };
    window.__module = m;
  }
});
"""

BOX_SHOWN = "!document.getElementById('error-box').hidden"


async def error_box(b, url, shots):
    await b.send("Page.addScriptToEvaluateOnNewDocument", source=WITHOUT_PACK)
    await b.open(url + "testsuite/")
    shown = await b.wait_for(BOX_SHOWN, 60)
    save(await b.screenshot_page(), shots, "testsuite-error-box.png")
    check(bool(shown), "error box: a missing pack brings up the page's box")
    title = await b.eval("document.getElementById('error-title').textContent")
    message = await b.eval("document.getElementById('error-message').textContent")
    check(title == "Error", "error box: it is titled \"Error\"")
    log = await b.eval(LOG)
    check(bool(message) and ("**ERROR** " + message.split("\n")[0]) in log,
          "error box: it shows the error the log holds")
    # The engine waits for the user: the run has not ended while the box is open.
    await asyncio.sleep(1)
    check(not await b.eval(ENDED) and await b.eval(BOX_SHOWN), "error box: the run waits while it is open")
    await b.tap("Return")
    ended = await b.wait_for(ENDED, 20)
    check(not await b.eval(BOX_SHOWN), "error box: Return closes it")
    check(ended == "1", "error box: then the engine stops, and the test suite exits with status 1")
    check(not b.exceptions, "error box: no exception reached the page")


# ---- A page whose data file the server does not send ----

async def data_missing(b, url, shots):
    await b.refuse("/moor/moor.data")
    await b.open(url + "moor/")
    shown = await b.wait_for(BOX_SHOWN, 30)
    save(await b.screenshot_page(), shots, "moor-data-missing.png")
    check(bool(shown), "data missing: a .data file answered with 404 brings up the page's box")
    message = await b.eval("document.getElementById('error-message').textContent") or ""
    check("moor.data" in message and "404" in message,
          f"data missing: the box names the file and the server's answer ({message!r})")
    status = await b.eval("document.getElementById('status').textContent") or ""
    check(status.startswith("The game could not start"), f"data missing: the status line says so ({status!r})")
    await b.tap("Return")
    closed = await b.wait_for("document.getElementById('error-box').hidden", 5)
    shown = await b.eval("!document.getElementById('ended').hidden")
    check(bool(closed) and shown and await b.eval(ENDED) == "failed",
          "data missing: Return closes the box; the canvas says the game could not start")
    no_exception(b, "data missing")


async def main():
    url, shots = sys.argv[1], sys.argv[2]
    if not url.endswith("/"):
        url += "/"
    os.makedirs(shots, exist_ok=True)
    # Each with the browser window it needs.
    plays = [(moor, ()), (testsuite, ()), (fonts, ()), (page_sizes, ("--window-size=1280,800",)), (ttf_corpus, ()),
             (error_box, ()), (data_missing, ())]
    for play, flags in plays:
        # A browser of its own for each game: nothing of one run reaches the other.
        try:
            async with Browser(extra_flags=flags) as b:
                await asyncio.wait_for(play(b, url, shots), 240)
        except Exception as e:  # a page that never answered fails; the next still runs
            check(False, f"{play.__name__}: ran to its end ({type(e).__name__}: {e})")
    return summary()


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
