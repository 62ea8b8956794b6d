"""End-to-end harness: one Xvfb display, a window manager, a loopback chat-service fixture and the
real application, each started here and ended here by process id."""

import http.server
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

SCREEN = (1920, 1080)


class Fixture(http.server.ThreadingHTTPServer):
    """The chat service: serves `pages` (text or bytes) by path and collects what pages POST to
    /report."""

    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port):
        super().__init__(("127.0.0.1", port), FixtureHandler)
        self.pages = {}
        self.headers_for = {}
        self.content_types = {}
        self.reports = []
        self.requests = []
        self.changed = threading.Condition()

    def add_report(self, report):
        with self.changed:
            self.reports.append(report)
            self.changed.notify_all()

    def wait_for(self, predicate, timeout=20.0, what="a report"):
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for report in self.reports:
                    if predicate(report):
                        return report
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"timed out waiting for {what}; reports so far: {self.reports}")
                self.changed.wait(left)

    def reports_of(self, kind):
        with self.changed:
            return [r for r in self.reports if r.get("kind") == kind]


class FixtureHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        self.server.requests.append(self.path)
        page = self.server.pages.get(path)
        if page is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = page if isinstance(page, bytes) else page.encode()
        self.send_response(200)
        self.send_header("Content-Type", self.server.content_types.get(path, "text/html; charset=utf-8"))
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in self.server.headers_for.get(path, []):
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        if self.path.startswith("/report"):
            try:
                report = json.loads(body or b"{}")
            except ValueError:
                report = {"kind": "unparsable", "body": body.decode(errors="replace")}
            report["_cookie"] = self.headers.get("Cookie", "")
            self.server.add_report(report)
        self.send_response(204)
        self.send_header("Content-Length", "0")
        self.end_headers()


# Reports from the page go through this helper, defined at the top of every fixture page.
REPORT_SCRIPT = """
<script>
function report(kind, data) {
  const body = JSON.stringify(Object.assign({ kind: kind, page: location.pathname + location.search }, data || {}));
  fetch('/report', { method: 'POST', body: body, keepalive: true });
}
</script>
"""


def page(body, title="Fixture"):
    return f"<!doctype html><html><head><meta charset='utf-8'><title>{title}</title>{REPORT_SCRIPT}</head><body>{body}</body></html>"


class Screenshot:
    """RGB pixels of the screen, row by row from the top."""

    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.pixels[at:at + 3])

    def count(self, colour, left, top, width, height):
        """How many pixels of the rectangle have exactly `colour`."""
        wanted = bytes(colour)
        found = 0
        for y in range(top, top + height):
            row = self.pixels[(y * self.width + left) * 3:(y * self.width + left + width) * 3]
            at = row.find(wanted)
            while at != -1:
                if at % 3 == 0:
                    found += 1
                    at = row.find(wanted, at + 3)
                else:
                    at = row.find(wanted, at + 1)
        return found


class Session:
    """Everything one end-to-end test runs: display, window manager, fixture and the application."""

    def __init__(self, window_manager=True):
        self.processes = []
        self.home = tempfile.mkdtemp(prefix="quorvel-e2e-")
        self.logs = os.path.join(self.home, "logs")
        os.makedirs(self.logs)
        self.display = self._start_xvfb()
        if window_manager:
            self._spawn(["openbox", "--sm-disable"], "openbox")
            time.sleep(0.5)
        self.fixture = Fixture(int(os.environ.get("QUORVEL_E2E_PORT", "47613")))
        self._fixture_thread = threading.Thread(target=self.fixture.serve_forever, daemon=True)
        self._fixture_thread.start()
        self.app = None

    def environment(self):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": self.display,
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, "runtime"),
            "NO_AT_BRIDGE": "1",
            "LANG": "C.UTF-8",
        }
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        return env

    def _start_xvfb(self):
        read_fd, write_fd = os.pipe()
        with open(os.path.join(self.logs, "xvfb.log"), "w") as log:
            process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=log)
        os.close(write_fd)
        self.processes.append(process)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not report a display")
                number += chunk
        return ":" + number.decode().strip()

    def _spawn(self, argv, name, env=None):
        with open(os.path.join(self.logs, name + ".out"), "w") as out, \
                open(os.path.join(self.logs, name + ".err"), "w") as err:
            process = subprocess.Popen(argv, env=env or self.environment(), stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=err)
        self.processes.append(process)
        return process

    def launch(self, binary=None, args=(), name="app", env=None):
        binary = binary or os.environ["QUORVEL_E2E_BIN"]
        self.app = self._spawn([binary, *args], name, env=env)
        return self.app

    def stderr_of(self, name="app"):
        with open(os.path.join(self.logs, name + ".err")) as f:
            return f.read()

    def x(self, *args, check=True):
        """Runs an X client (xdotool, xwininfo) on this display and returns its output."""
        result = subprocess.run(list(args), env=self.environment(), capture_output=True, text=True, timeout=30)
        if check and result.returncode != 0:
            raise AssertionError(f"{args} failed: {result.stderr}")
        return result.stdout

    def main_window(self, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            out = self.x("xdotool", "search", "--onlyvisible", "--name", "^Quorvel$", check=False).split()
            if out:
                return out[0]
            time.sleep(0.1)
        raise AssertionError("the main window did not appear")

    def window_geometry(self, window):
        """Position and size of the window's X frame, from xwininfo."""
        info = self.x("xwininfo", "-id", window)
        values = {}
        for line in info.splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                if line.startswith(key + ":"):
                    values[key] = int(line.split(":")[1])
        return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"])

    def screenshot(self):
        """The whole screen as a Screenshot, taken with ImageMagick's import."""
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.environment(),
                              capture_output=True, timeout=30, check=True).stdout
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
        if not header:
            raise AssertionError("import did not write a PPM image")
        return Screenshot(int(header[1]), int(header[2]), data[header.end():])

    def content_origin(self, window, content_width=1330, content_height=820):
        """Screen position of the web view's top-left corner: the content sits at the bottom of
        the window, below the title bar, inside the client-side frame's border."""
        x, y, width, height = self.window_geometry(window)
        border = (width - content_width) // 2
        return x + border, y + height - border - content_height

    def wait_exit(self, timeout=20.0):
        return self.app.wait(timeout=timeout)

    def close(self):
        self.fixture.shutdown()
        self.fixture.server_close()
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if os.environ.get("QUORVEL_E2E_KEEP"):
            print("kept", self.home)
        else:
            shutil.rmtree(self.home, ignore_errors=True)


class SessionTest(unittest.TestCase):
    """A test case with a fresh session; the application's logs are printed when a test fails."""

    window_manager = True

    def setUp(self):
        self.session = Session(window_manager=self.window_manager)
        self.addCleanup(self.session.close)
        self.addCleanup(self._print_logs_on_failure)

    def _print_logs_on_failure(self):
        outcome = getattr(self, "_outcome", None)
        failed = outcome is not None and not outcome.success
        if failed and os.path.isdir(self.session.logs):
            for name in sorted(os.listdir(self.session.logs)):
                with open(os.path.join(self.session.logs, name), errors="replace") as f:
                    text = f.read()[-4000:]
                if text.strip():
                    print(f"--- {name}\n{text}")
