"""The browser stage: the showcase game and the Tessermoor Test Suite, built for the web,
played in headless Chromium through real key events.

    web_test.py URL SHOTS

URL is the site's address (scripts/serve_web.sh serves it), SHOTS a folder for the
screenshots. Prints "ok" or "FAIL" a check, then "N passed, N failed"; exits 0 when every
check passed. Every wait has a deadline: a page that throws, draws nothing or does not
answer a key fails its checks rather than hanging."""
import asyncio
import os
import sys

from browser import Browser

passed, failed = 0, 0


def check(ok, what):
    global passed, failed
    if ok:
        passed += 1
        print(f"ok   {what}", flush=True)
    else:
        failed += 1
        print(f"FAIL {what}", flush=True)


def save(picture, shots, name):
    path = os.path.join(shots, name)
    with open(path, "wb") as f:
        f.write(picture.png)
    print(f"     screenshot {path}", flush=True)


LOG = "document.getElementById('log').textContent"
ENDED = "document.body.dataset.ended"


async def page_state(b, what):
    """What every page must show: cross-origin isolation, and no exception."""
    check(await b.eval("self.crossOriginIsolated") is True, f"{what}: the page is cross-origin isolated")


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
    check(not b.exceptions, f"{what}: no exception reached the page" + (f" ({b.exceptions[0][:300]})" if b.exceptions else ""))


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
    await b.open(url + "moor/")
    await b.wait_for("document.getElementById('status').textContent.startsWith('Running')", 60)
    await page_state(b, "moor")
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
    await b.open(url + "testsuite/")
    await b.wait_for("document.getElementById('status').textContent.startsWith('Running')", 60)
    await page_state(b, "testsuite")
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
    check(not b.exceptions, "data missing: no exception reached the page" + (f" ({b.exceptions[0][:300]})" if b.exceptions else ""))


async def main():
    url, shots = sys.argv[1], sys.argv[2]
    if not url.endswith("/"):
        url += "/"
    os.makedirs(shots, exist_ok=True)
    for play in (moor, testsuite, error_box, data_missing):
        # A browser of its own for each game: nothing of one run reaches the other.
        try:
            async with Browser() as b:
                await asyncio.wait_for(play(b, url, shots), 240)
        except Exception as e:  # a page that never answered fails; the next still runs
            check(False, f"{play.__name__}: ran to its end ({type(e).__name__}: {e})")
    print(f"{passed} passed, {failed} failed", flush=True)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
