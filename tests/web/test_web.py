#!/usr/bin/env python3
"""The browser build's tests, in headless Chromium against a local HTTP server.

- The framemd5 lines the page computes for the demo movie and for two movies
  made here (codec 47 and codec 48, with sound) are those of the desktop's
  `kwint framemd5` of the same files, byte for byte, with the same status.
- The page plays the demo with its sound: a screenshot a few seconds in shows
  the picture `kwint export` gives for the frame the page's counter shows (a
  frame either way), and the counter advances at the movie's rate.
- A damaged movie and a file that is no movie, dropped on the page, give a
  message on the page; the page goes on working, and the console holds no
  error or exception from start to end.
- No server or browser process is left behind.

usage: test_web.py BUILD_WEB KWINT [--measure]
  BUILD_WEB  the browser build (make web): index.html, kwint.js, kwint.wasm, demo.kwi
  KWINT      the desktop's kwint command, for the reference checksums and pictures
  --measure  also print the sizes, the time to the first frame and the CPU time
             per second of movie, against the desktop player's
"""

import gzip
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, BrowserError, Server, chromium_path  # noqa: E402
from pictures import matching, read_png, write_palettised_png, write_wav  # noqa: E402

PAGE_FILES = ("index.html", "kwint.js", "kwint.wasm", "demo.kwi")

passed = 0
failed = 0


def check(ok, what, detail=""):
    global passed, failed
    if ok:
        passed += 1
        print("ok: " + what)
    else:
        failed += 1
        print("FAILED: " + what + (("\n  " + detail) if detail else ""))
    sys.stdout.flush()
    return ok


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


# ---- the movies ------------------------------------------------------------------

def make_movies(kwint, folder):
    """Two movies made with `kwint make` from pictures and sound made here,
    a damaged copy of one, and a file that is no movie. {name: path}"""
    movies = {}
    for name, codec, width, height, fps, frames in (("moving47.kwi", 47, 160, 120, 12, 30),
                                                    ("tiles48.kwi", 48, 320, 200, 10, 24)):
        pics = os.path.join(folder, name + ".frames")
        os.mkdir(pics)
        palette = [((i * 7) & 255, (i * 3 + 40) & 255, (255 - i) & 255) for i in range(256)]
        for n in range(frames):
            px = bytearray(width * height)
            for y in range(height):
                for x in range(width):
                    v = (x + 2 * n) // 8 ^ (y + n) // 8
                    px[y * width + x] = (v * 37 + (x * y) // 64 + n) & 255 if (x // 16 + y // 16 + n) % 5 else 7
            write_palettised_png(os.path.join(pics, "p%03d.png" % n), width, height, px, palette)
        sound = os.path.join(folder, name + ".wav")
        write_wav(sound, 22050, frames / fps,
                  lambda i: (int(9000 * ((i // 50) % 2 * 2 - 1)), int(7000 * ((i // 33) % 2 * 2 - 1))))
        out = os.path.join(folder, name)
        r = run([kwint, "make", "-o", out, "--codec", str(codec), "--fps", str(fps), "--sound", sound,
                 "--key-interval", "8", pics])
        if r.returncode != 0:
            raise SystemExit("kwint make failed for %s: %s" % (name, r.stderr.decode()))
        movies[name] = out
    # Cut inside a frame: the movie plays up to there and ends early.
    whole = open(movies["moving47.kwi"], "rb").read()
    damaged = os.path.join(folder, "damaged.kwi")
    with open(damaged, "wb") as f:
        f.write(whole[:len(whole) * 3 // 5])
    movies["damaged.kwi"] = damaged
    nothing = os.path.join(folder, "notes.kwi")
    with open(nothing, "wb") as f:
        f.write(b"These are notes, not a movie.\n" * 40)
    movies["notes.kwi"] = nothing
    return movies


# ---- the checks ------------------------------------------------------------------

def checksums(browser, server, kwint, files):
    for name, path in files:
        native = run([kwint, "framemd5", path])
        page = browser.evaluate(
            "fetch(%r).then(r => r.arrayBuffer()).then(b => kwintPage.framemd5(new Uint8Array(b), %r))"
            ".then(r => JSON.stringify(r))" % (server.url(name), name), timeout=120)
        import json
        page = json.loads(page)
        lines = native.stdout.decode().count("\n")
        check(page["text"] == native.stdout.decode() and page["status"] == native.returncode,
              "framemd5 of %s in the page is kwint framemd5's (%d lines, status %d)"
              % (name, lines, native.returncode),
              "page status %s, native %s; first differing line: %s" % (
                  page["status"], native.returncode, first_difference(page["text"], native.stdout.decode())))


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a.splitlines(), b.splitlines())):
        if x != y:
            return "line %d: page %r, kwint %r" % (i + 1, x, y)
    return "page %d lines, kwint %d lines" % (len(a.splitlines()), len(b.splitlines()))


def playing(browser, kwint, demo, folder):
    browser.evaluate("kwintPage.loadUrl('demo.kwi')")
    browser.evaluate("kwintPage.play()")
    browser.wait_for("kwintPage.state() === 1 && kwintPage.frame() > 0", timeout=10)
    check(browser.evaluate("kwintPage.hasSound()"),
          "the demo plays with its sound (%s)" % browser.evaluate("JSON.stringify(kwintPage.soundInfo())"))

    # The counter against the clock, over three seconds.
    def sample():
        t0 = time.monotonic()
        f = browser.evaluate("kwintPage.frame()")
        return (t0 + time.monotonic()) / 2, f
    t0, f0 = sample()
    time.sleep(3)
    t1, f1 = sample()
    fps = (f1 - f0) / (t1 - t0)
    check(abs(fps - 15) <= 1.5, "the frame counter advances at the movie's 15 frames a second (%.2f)" % fps)

    # A screenshot of the picture, against the exported frames of that moment.
    exported = os.path.join(folder, "demo.frames")
    os.mkdir(exported)
    r = run([kwint, "export", demo, "--png", exported])
    if not check(r.returncode == 0, "kwint export of the demo", r.stderr.decode()):
        return
    rect = browser.evaluate("(() => { const r = document.getElementById('canvas').getBoundingClientRect();"
                            " return [r.left + scrollX, r.top + scrollY, r.width, r.height]; })()")
    before = browser.evaluate("kwintPage.frame()")
    shot = browser.screenshot({"x": rect[0], "y": rect[1], "width": rect[2], "height": rect[3]})
    after = browser.evaluate("kwintPage.frame()")
    width, height, rgb = read_png(shot)
    best, best_frame = 0.0, None
    for n in range(max(before - 1, 0), after + 2):
        path = os.path.join(exported, "frame%06d.png" % n)
        if not os.path.exists(path):
            continue
        w, h, ref = read_png(open(path, "rb").read())
        if (w, h) != (width, height):
            continue
        share = matching(rgb, ref)
        if share > best:
            best, best_frame = share, n
    check(best >= 0.999 and (width, height) == (640, 480),
          "a screenshot at frame %d..%d shows exported frame %s (%.2f%% of %dx%d pixels alike)"
          % (before, after, best_frame, 100 * best, width, height))
    browser.evaluate("kwintPage.pause()")


def drops(browser, movies):
    rect = browser.evaluate("(() => { const r = document.getElementById('canvas').getBoundingClientRect();"
                            " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
    browser.drop_files(rect[0], rect[1], [movies["notes.kwi"]])
    try:
        text = browser.wait_for("kwintPage.message().includes('not a Kwint movie') && kwintPage.message()",
                                timeout=10)
        check(True, "a dropped file that is no movie gives a message on the page: %r" % text)
    except BrowserError as e:
        check(False, "a dropped file that is no movie gives a message on the page", str(e))

    browser.drop_files(rect[0], rect[1], [movies["damaged.kwi"]])
    try:
        text = browser.wait_for("kwintPage.message().includes('ends early') && kwintPage.message()", timeout=15)
        check(True, "a dropped damaged movie plays up to its damage and says so on the page: %r" % text)
    except BrowserError as e:
        check(False, "a dropped damaged movie gives a message on the page",
              "%s; the page says %r" % (e, browser.evaluate("kwintPage.message()")))
    # The page still plays after both.
    browser.evaluate("kwintPage.loadUrl('tiles48.kwi').then(() => kwintPage.play())")
    try:
        browser.wait_for("kwintPage.state() === 1 && kwintPage.frame() > 3", timeout=10)
        check(True, "the page goes on playing movies after them")
    except BrowserError as e:
        check(False, "the page goes on playing movies after them", str(e))


def script_output(browser, server):
    """The sound through a ScriptProcessorNode, as where worklets are not to be had."""
    browser.navigate(server.url("index.html?output=script"))
    browser.evaluate("kwintPage.ready")
    browser.evaluate("kwintPage.play()")
    browser.wait_for("kwintPage.state() === 1 && kwintPage.frame() > 15", timeout=10)
    t0, f0 = time.monotonic(), browser.evaluate("kwintPage.frame()")
    time.sleep(3)
    t1, f1 = time.monotonic(), browser.evaluate("kwintPage.frame()")
    fps = (f1 - f0) / (t1 - t0)
    info = browser.evaluate("JSON.stringify(kwintPage.soundInfo())")
    check(browser.evaluate("kwintPage.hasSound() && kwintPage.soundInfo().kind") == "ScriptProcessorNode"
          and abs(fps - 15) <= 1.5,
          "with a ScriptProcessorNode the demo plays with its sound at its rate (%.2f frames a second; %s)"
          % (fps, info))
    browser.evaluate("kwintPage.pause()")


# ---- measuring ------------------------------------------------------------------

def measure(browser, server, kwint, demo, build_web):
    print("measure: sizes (gzip -9): " + ", ".join(
        "%s %d bytes (%d compressed)" % (f, os.path.getsize(os.path.join(build_web, f)),
                                         len(gzip.compress(open(os.path.join(build_web, f), "rb").read(), 9)))
        for f in ("kwint.js", "kwint.wasm")))
    firsts = []
    for _ in range(5):
        browser.navigate(server.url("index.html"))
        browser.evaluate("kwintPage.ready")
        browser.wait_for("kwintPage.timing.firstFrame !== null", timeout=10)
        firsts.append(browser.evaluate("kwintPage.timing.firstFrame"))
    firsts.sort()
    print("measure: page load to the first frame: median %.0f ms (of %s)"
          % (firsts[len(firsts) // 2], ", ".join("%.0f" % f for f in firsts)))

    seconds = 20
    browser.evaluate("kwintPage.play()")
    browser.wait_for("kwintPage.state() === 1 && kwintPage.frame() > 0", timeout=10)
    before, f0 = browser.cpu_seconds(), browser.evaluate("kwintPage.frame()")
    metrics0 = {m["name"]: m["value"] for m in browser.send("Performance.getMetrics")["metrics"]} \
        if browser.send("Performance.enable") is not None else {}
    time.sleep(seconds)
    after, f1 = browser.cpu_seconds(), browser.evaluate("kwintPage.frame()")
    metrics1 = {m["name"]: m["value"] for m in browser.send("Performance.getMetrics")["metrics"]}
    movie_seconds = (f1 - f0) / 15.0
    per = {k: (after.get(k, 0) - before.get(k, 0)) / movie_seconds for k in after}
    total = sum(per.values())
    print("measure: Chromium CPU per second of movie: %.1f ms in all (renderer %.1f ms, gpu %.1f ms, "
          "audio %.1f ms, browser %.1f ms); the page's main thread busy %.1f ms (script %.1f ms)"
          % (1000 * total, 1000 * per.get("renderer", 0), 1000 * per.get("gpu-process", 0),
             1000 * per.get("audio.mojom.AudioService", 0), 1000 * per.get("browser", 0),
             1000 * (metrics1["TaskDuration"] - metrics0["TaskDuration"]) / movie_seconds,
             1000 * (metrics1["ScriptDuration"] - metrics0["ScriptDuration"]) / movie_seconds))
    browser.evaluate("kwintPage.pause()")

    # The desktop player on the same movie: headless (decoding and pacing
    # alone), and in a window under Xvfb with SDL's dummy sound driver.
    def native(args, env=None):
        start = resource.getrusage(resource.RUSAGE_CHILDREN)
        p = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        end = resource.getrusage(resource.RUSAGE_CHILDREN)
        return p.returncode, (end.ru_utime - start.ru_utime) + (end.ru_stime - start.ru_stime)
    status, cpu = native([kwint, "play", demo, "--headless", "--quit-after", str(seconds * 1000)])
    print("measure: kwint play --headless: %.1f ms CPU per second of movie (status %d)"
          % (1000 * cpu / seconds, status))
    if shutil.which("xvfb-run"):
        env = dict(os.environ, SDL_AUDIODRIVER="dummy")
        status, cpu = native(["xvfb-run", "-a", kwint, "play", demo, "--quit-after", str(seconds * 1000)], env)
        print("measure: kwint play in an Xvfb window: %.1f ms CPU per second of movie (status %d; "
              "the X server's share not counted)" % (1000 * cpu / seconds, status))


# ---- the run ----------------------------------------------------------------------

def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if len(args) != 2:
        print(__doc__)
        return 2
    build_web, kwint = (os.path.abspath(a) for a in args)
    for f in PAGE_FILES:
        if not os.path.exists(os.path.join(build_web, f)):
            print("test_web: %s is missing: build it with 'make web'" % os.path.join(build_web, f))
            return 2
    if not chromium_path():
        print("test_web: no chromium: scripts/install-deps installs it")
        return 2
    started = time.monotonic()
    folder = tempfile.mkdtemp(prefix="kwint-web-test-")
    server = browser = None
    try:
        site = os.path.join(folder, "site")
        os.mkdir(site)
        for f in PAGE_FILES:
            shutil.copy(os.path.join(build_web, f), site)
        movies = make_movies(kwint, folder)
        for name, path in movies.items():
            shutil.copy(path, site)
        demo = os.path.join(site, "demo.kwi")

        server = Server(site)
        browser = Browser()
        browser.navigate(server.url("index.html"))
        browser.evaluate("kwintPage.ready")
        check(browser.evaluate("kwintPage.message()").startswith("demo.kwi: 450 frames"),
              "the page loads with the demo movie: %r" % browser.evaluate("kwintPage.message()"))
        checksums(browser, server, kwint, [("demo.kwi", demo), ("moving47.kwi", movies["moving47.kwi"]),
                                           ("tiles48.kwi", movies["tiles48.kwi"])])
        playing(browser, kwint, demo, folder)
        drops(browser, movies)
        script_output(browser, server)
        errors = browser.errors()
        check(not errors, "the console holds no error", "; ".join("%s: %s" % e for e in errors[:5]))
        if "--measure" in sys.argv:
            measure(browser, server, kwint, demo, build_web)
    except BrowserError as e:
        check(False, "the browser did what was asked", str(e))
    finally:
        if browser:
            try:
                browser.close()
                check(True, "no browser process is left")
            except BrowserError as e:
                check(False, "no browser process is left", str(e))
        if server:
            server.stop()
        shutil.rmtree(folder, ignore_errors=True)
    print("test_web: %.0f s" % (time.monotonic() - started))
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
