"""Headless Chromium and a local HTTP server for the browser build's tests.

The server is Python's http.server on 127.0.0.1 (a free port), run on a
thread of the test's own process. Chromium is driven over the DevTools
protocol on a pipe (--remote-debugging-pipe: commands on its fd 3, answers on
its fd 4), so no port is opened for it. Everything started here is stopped by
close(), and close() checks that no process of this browser is left.
"""

import ctypes
import http.server
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def end_headers(self):
        # Every test run serves a fresh build: nothing is to come from a cache.
        self.send_header("Cache-Control", "no-store")
        super().end_headers()


class Server:
    """Serves `root` on http://127.0.0.1:<port>/ until stop()."""

    def __init__(self, root):
        handler = lambda *a, **k: QuietHandler(*a, directory=root, **k)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path=""):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join(5)


class BrowserError(Exception):
    pass


def chromium_path():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


PR_SET_CHILD_SUBREAPER = 36


def adopt_orphans():
    """Makes this process the parent of its descendants whose parents end
    (the browser's helpers detach themselves), so that they can be found,
    ended and reaped here instead of being left to the system."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def process_table():
    """{pid: (parent pid, state)} of every process."""
    table = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        table[int(pid)] = (int(fields[1]), fields[0])
    return table


def descendants(root):
    """Process ids below `root` in the process tree."""
    table = process_table()
    found, todo = [], [root]
    while todo:
        parent = todo.pop()
        for pid, (ppid, _) in table.items():
            if ppid == parent:
                found.append(pid)
                todo.append(pid)
    return found


class Browser:
    """One headless Chromium with one page, driven over the DevTools pipe."""

    def __init__(self, width=1280, height=1024):
        adopt_orphans()
        self.profile = tempfile.mkdtemp(prefix="kwint-web-chromium-")
        args = [
            chromium_path(), "--headless", "--no-sandbox",
            "--autoplay-policy=no-user-gesture-required",
            "--disable-gpu", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--no-first-run", "--no-default-browser-check", "--disable-crash-reporter",
            "--user-data-dir=" + self.profile, "--remote-debugging-pipe",
            "--window-size=%d,%d" % (width, height), "--force-device-scale-factor=1",
            "--force-color-profile=srgb", "about:blank",
        ]
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        # The shell puts the pipe's ends where the browser looks for them.
        shell = ["/bin/sh", "-c", 'exec "$@" 3<&%d 4>&%d' % (to_browser_r, from_browser_w), "sh"]
        self.log = open(os.path.join(self.profile, "chromium.log"), "wb")
        self.proc = subprocess.Popen(shell + args, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                     pass_fds=(to_browser_r, from_browser_w), start_new_session=True)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.next_id = 0
        self.answers = {}
        self.answered = threading.Condition()
        self.events = queue.Queue()
        self.console = []  # (level, text) of every console message and exception
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.session = None
        self._attach()

    # ---- the pipe ----------------------------------------------------------

    def _read(self):
        data = b""
        while True:
            try:
                chunk = os.read(self.from_browser, 1 << 16)
            except OSError:
                chunk = b""
            if not chunk:
                break
            data += chunk
            while b"\0" in data:
                message, data = data.split(b"\0", 1)
                self._dispatch(json.loads(message))
        with self.answered:
            self.answers[None] = "closed"
            self.answered.notify_all()

    def _dispatch(self, m):
        if "id" in m:
            with self.answered:
                self.answers[m["id"]] = m
                self.answered.notify_all()
            return
        method, params = m.get("method"), m.get("params", {})
        if method == "Runtime.consoleAPICalled":
            text = " ".join(str(a.get("value", a.get("description", ""))) for a in params.get("args", []))
            self.console.append((params.get("type"), text))
        elif method == "Runtime.exceptionThrown":
            d = params.get("exceptionDetails", {})
            self.console.append(("exception", d.get("exception", {}).get("description", d.get("text"))))
        elif method == "Log.entryAdded":
            e = params.get("entry", {})
            self.console.append((e.get("level"), e.get("text")))
        self.events.put(m)

    def send(self, method, params=None, timeout=60, session=True):
        self.next_id += 1
        m = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            m["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(m).encode() + b"\0")
        deadline = time.monotonic() + timeout
        with self.answered:
            while m["id"] not in self.answers:
                if None in self.answers:
                    raise BrowserError("the browser went away during %s" % method)
                left = deadline - time.monotonic()
                if left <= 0:
                    raise BrowserError("no answer to %s in %d s" % (method, timeout))
                self.answered.wait(left)
            answer = self.answers.pop(m["id"])
        if "error" in answer:
            raise BrowserError("%s: %s" % (method, answer["error"].get("message")))
        return answer.get("result", {})

    def _attach(self):
        targets = self.send("Target.getTargets", session=False)["targetInfos"]
        pages = [t for t in targets if t["type"] == "page"]
        if pages:
            target = pages[0]["targetId"]
        else:
            target = self.send("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        self.session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True},
                                 session=False)["sessionId"]
        for domain in ("Page", "Runtime", "Log"):
            self.send(domain + ".enable")

    # ---- the page ------------------------------------------------------------

    def navigate(self, url, timeout=30):
        while not self.events.empty():
            self.events.get_nowait()
        self.send("Page.navigate", {"url": url})
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise BrowserError("%s did not load in %d s" % (url, timeout))
            try:
                m = self.events.get(timeout=left)
            except queue.Empty:
                continue
            if m.get("method") == "Page.loadEventFired":
                return

    def evaluate(self, expression, timeout=60):
        """The value of a page expression; a promise is waited for."""
        r = self.send("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                           "returnByValue": True, "timeout": timeout * 1000},
                      timeout=timeout + 5)
        if "exceptionDetails" in r:
            d = r["exceptionDetails"]
            raise BrowserError("%s: %s" % (expression[:60], d.get("exception", {}).get("description", d.get("text"))))
        return r.get("result", {}).get("value")

    def wait_for(self, expression, timeout=30, interval=0.05):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            time.sleep(interval)
        raise BrowserError("waited %d s for %s" % (timeout, expression))

    def screenshot(self, clip=None):
        """PNG bytes of the page (of `clip`, {x, y, width, height} in CSS pixels)."""
        import base64
        params = {"format": "png"}
        if clip:
            params["clip"] = dict(clip, scale=1)
        return base64.b64decode(self.send("Page.captureScreenshot", params)["data"])

    def drop_files(self, x, y, paths):
        """Drags files from outside onto the page at (x, y) and drops them."""
        data = {"items": [], "files": [os.path.abspath(p) for p in paths], "dragOperationsMask": 1}
        for kind in ("dragEnter", "dragOver", "drop"):
            self.send("Input.dispatchDragEvent", {"type": kind, "x": x, "y": y, "data": data})

    def errors(self):
        """Console errors and exceptions so far."""
        return [(level, text) for level, text in self.console if level in ("error", "assert", "exception")]

    # ---- the end -------------------------------------------------------------

    @staticmethod
    def _reap():
        while True:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                return
            if pid == 0:
                return

    def processes(self):
        """Process ids of this browser still there: the browser and every
        process below this test's own (the browser's detached helpers are
        adopted by it)."""
        return descendants(os.getpid())

    def cpu_seconds(self):
        """User and system CPU seconds of this browser's processes so far, by process type."""
        tick = os.sysconf("SC_CLK_TCK")
        result = {}
        for pid in self.processes():
            try:
                with open("/proc/%d/stat" % pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    cmd = f.read()
            except OSError:
                continue
            # The browser rewrites its helpers' command lines into one string.
            kind = re.search(rb"--utility-sub-type=(\S+)", cmd) or re.search(rb"--type=(\S+)", cmd)
            kind = kind.group(1).decode() if kind else "browser"
            result[kind] = result.get(kind, 0) + (int(fields[11]) + int(fields[12])) / tick
        return result

    def close(self):
        """Ends the browser and every process of it; raises when one was left."""
        try:
            if self.proc.poll() is None:
                try:
                    self.send("Browser.close", session=False, timeout=5)
                except BrowserError:
                    pass
                try:
                    self.proc.wait(5)
                except subprocess.TimeoutExpired:
                    pass
            if self.proc.poll() is None:
                try:
                    os.killpg(self.proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.proc.wait(5)
            # The browser's helpers end with it; they are reaped here, and
            # one that has not ended in a few seconds is ended by its id.
            deadline = time.monotonic() + 5
            stuck = []
            while True:
                self._reap()
                left = [p for p in self.processes() if process_table().get(p, (0, "Z"))[1] != "Z"]
                if not left:
                    break
                if time.monotonic() > deadline:
                    stuck = left
                    for pid in left:
                        try:
                            os.kill(pid, signal.SIGKILL)
                        except ProcessLookupError:
                            pass
                    time.sleep(0.5)
                    self._reap()
                    break
                time.sleep(0.1)
            if stuck:
                raise BrowserError("browser processes did not end with it: %s" % stuck)
        finally:
            for fd in (self.to_browser, self.from_browser):
                try:
                    os.close(fd)
                except OSError:
                    pass
            self.log.close()
            shutil.rmtree(self.profile, ignore_errors=True)
