"""End-to-end harness: one Xvfb display, a window manager, a loopback chat-service fixture and the
real application, each started here and ended here by process id.

Options of a session (keyword arguments of Session, or attributes of a SessionTest subclass):

- window_manager (default True): openbox runs on the display.
- session_bus (default False): a private D-Bus session bus (dbus-daemon) runs for the session and
  the application is given its address. Without it the application is given the address of a bus
  that does not exist, so it runs with no session bus at all (and nothing is autolaunched).
- wayland (default False, or every session when QUORVEL_E2E_WAYLAND=1): the application runs
  under weston, a Wayland compositor nested in the Xvfb display with its x11 backend, instead of
  on X11 with openbox. xdotool input goes to weston's output window, which weston hands to the
  focused Wayland window; the application's windows are not X windows, so main_window() and the
  other X window queries do not apply (see wayland_screen_window()).

The fixture's port: the test builds load the fixture on the port in their environment's
QUORVEL_E2E_PORT, so that end-to-end tests can run side by side, each on a port of its own.
QUORVEL_E2E_PORTS lists the ports a run may use (QUORVEL_E2E_PORT alone when unset); on import
the harness claims one that no other test on this machine holds (a lock file per port, let go
when the process ends however it ends), waiting for one when all are held, and makes it PORT.
"""

import fcntl
import glob
import http.server
import json
import os
import re
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SCREEN = (1920, 1080)


def port_lock_path(port):
    """The lock file that a test running its fixture on `port` holds."""
    return os.path.join(tempfile.gettempdir(), f"quorvel-e2e-{os.getuid()}-port-{port}.lock")


def _claim_fixture_port():
    """The first of the run's ports whose lock this process gets, waiting until one is free."""
    ports = [int(p) for p in os.environ.get("QUORVEL_E2E_PORTS", "").replace(";", ",").split(",") if p.strip()]
    if not ports:
        ports = [int(os.environ.get("QUORVEL_E2E_PORT", "47613"))]
    locks = []
    for port in ports:
        lock = open(port_lock_path(port), "a")
        locks.append((port, lock))
    waiting = False
    while True:
        for port, lock in locks:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                continue
            for _, other in locks:
                if other is not lock:
                    other.close()
            _held_port_lock.append(lock)
            return port
        if not waiting:
            print(f"waiting for a fixture port: {', '.join(str(p) for p, _ in locks)} are held by other tests",
                  file=sys.stderr, flush=True)
            waiting = True
        time.sleep(0.1)


# Held until the process ends.
_held_port_lock = []

# The port of this test's chat-service fixture, handed to every launch as QUORVEL_E2E_PORT.
PORT = _claim_fixture_port()
os.environ["QUORVEL_E2E_PORT"] = str(PORT)

# The application builds the tests start; their standard error is looked through for criticals.
APPLICATION_BINARIES = {os.environ[name] for name in ("QUORVEL_E2E_BIN", "QUORVEL_E2E_LOCAL_BIN", "QUORVEL_E2E_EVENTS_BIN",
                                                      "QUORVEL_E2E_WATCHED_BIN", "QUORVEL_E2E_LOCAL_WATCHED_BIN",
                                                      "QUORVEL_BAD_URL_BIN", "QUORVEL_E2E_QUICK_RECOVERY_BIN") if name in os.environ}

# How GLib's default log writer prints a critical: "(quorvel:42): Gtk-CRITICAL **: 12:00:00.000: …".
CRITICAL = re.compile(r"CRITICAL \*\*")

# The first line of a report of a sanitised build (QUORVEL_SANITIZE): AddressSanitizer's and
# LeakSanitizer's "==42==ERROR: LeakSanitizer: detected memory leaks", UndefinedBehaviorSanitizer's
# "core/url.cpp:12:5: runtime error: …"; and the line that ends each of them.
SANITIZER_REPORT = re.compile(r"^==\d+==ERROR: \w+Sanitizer|^\S+:\d+:\d+: runtime error: ")
SANITIZER_SUMMARY = re.compile(r"^SUMMARY: \w+Sanitizer")


class Fixture(http.server.ThreadingHTTPServer):
    """The chat service: serves `pages` (text or bytes) by path (with the status in `statuses`, 200
    by default) and collects what pages POST to /report. Every accepted connection is counted in
    `connections`; `mode` "reset" answers each request with a TCP reset and "stall" never answers."""

    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, tls=None):
        # Set before the socket is bound: a port that cannot be bound closes the server at once.
        self.tls = tls
        self.pages = {}
        self.statuses = {}
        self.headers_for = {}
        self.content_types = {}
        self.reports = []
        self.requests = []
        self.connections = []
        self.mode = "serve"
        self.steering = False
        self.steer_generation = 0
        self.steer_target = None
        self.steer_taken = True
        self._stalled = []
        self.changed = threading.Condition()
        super().__init__(("127.0.0.1", port), FixtureHandler)

    @property
    def port(self):
        return self.server_address[1]

    def process_request(self, request, client_address):
        with self.changed:
            self.connections.append(time.monotonic())
            self.changed.notify_all()
        if self.mode == "reset":
            threading.Thread(target=self._reset, args=(request,), daemon=True).start()
        elif self.mode == "stall":
            self._stalled.append(request)
        else:
            super().process_request(request, client_address)

    def finish_request(self, request, client_address):
        if self.tls is not None:
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        super().finish_request(request, client_address)

    @staticmethod
    def _reset(request):
        # After the request has arrived, so that the client sees one failed attempt rather than a
        # connection it may silently open again.
        try:
            request.settimeout(10)
            request.recv(65536)
        except OSError:
            pass
        request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        request.close()

    def server_close(self):
        super().server_close()
        for request in self._stalled:
            request.close()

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

    def steer(self, url):
        """Sends every shown page that carries the steering script (see STEER_SCRIPT) to `url`,
        and the next page that asks without saying what it has seen (see STEER_PATH)."""
        with self.changed:
            self.steer_generation += 1
            self.steer_target = url
            self.steer_taken = False
            self.changed.notify_all()

    def forget(self):
        """Drops what the pages reported and asked for, and the pages and their answers: the
        state one test of a shared session leaves to the next."""
        with self.changed:
            self.reports.clear()
            self.requests.clear()
            self.connections.clear()
            self.pages.clear()
            self.statuses.clear()
            self.headers_for.clear()
            self.content_types.clear()


class FixtureHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == STEER_PATH:
            self._answer_steering()
            return
        if path == SHARED_START_PATH:
            self._send(200, "text/html; charset=utf-8", SHARED_START_PAGE.encode())
            return
        self.server.requests.append(self.path)
        page = self.server.pages.get(path)
        if page is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = page if isinstance(page, bytes) else page.encode()
        self._send(self.server.statuses.get(path, 200), self.server.content_types.get(path, "text/html; charset=utf-8"),
                   body, self.server.headers_for.get(path, []))

    def _send(self, status, content_type, body, headers=()):
        if self.server.steering and content_type.startswith("text/html") and body.lstrip()[:14].lower() == b"<!doctype html":
            body += (STEER_SCRIPT % self.server.steer_generation).encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def _answer_steering(self):
        """Answers a page's long poll with the address to go to once the fixture is steered past
        the generation the page was served in (or, when the page does not say, once there is a
        steer no page has taken yet), or with nothing after a while (the page asks again)."""
        seen = self.path.partition("seen=")[2]
        fixture = self.server
        with fixture.changed:
            if seen:
                ready = lambda: fixture.steer_generation > int(seen)
            else:
                ready = lambda: not fixture.steer_taken
            target = fixture.steer_target if fixture.changed.wait_for(ready, timeout=10) else ""
            if target:
                fixture.steer_taken = True
        body = target.encode()
        self.send_response(200)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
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


# A session bus that starts nothing by itself and lets every local client own and call anything.
SESSION_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


# Reports from the page go through this helper, defined at the top of every fixture page.
REPORT_SCRIPT = """
<script>
function report(kind, data) {
  const body = JSON.stringify(Object.assign({ kind: kind, page: location.pathname + location.search }, data || {}));
  fetch('/report', { method: 'POST', body: body, keepalive: true });
}
</script>
"""


# Appended to every HTML page a steering fixture serves: the top page asks the fixture where to go
# next (a long poll) and goes there, which is how a shared session brings a page of the remote
# build, which reads no scripts from outside, back to the start between tests. Pages of the local
# asset scheme in the opener's build ask the same without saying what they have seen.
STEER_PATH = "/_steer"
STEER_SCRIPT = """
<script>
(function () {
  if (window.top !== window) return;
  function ask() {
    fetch('/_steer?seen=%d', { cache: 'no-store' }).then(r => r.text()).then(
      to => { if (to) location.href = to; else ask(); }, () => setTimeout(ask, 200));
  }
  ask();
})();
</script>
"""


def page(body, title="Fixture"):
    return f"<!doctype html><html><head><meta charset='utf-8'><title>{title}</title>{REPORT_SCRIPT}</head><body>{body}</body></html>"


# The page a shared session shows between tests; it reports under "_start" with its address.
SHARED_START_PATH = "/_start"
SHARED_START_PAGE = page("<script>sessionStorage.clear(); addEventListener('load', () => report('_start'));</script>",
                         "Start")


# The end of a script run with the accessibility bus (python3 -c, the window's title as its first
# argument) that defines walk(accessible, found): walks the window with that title, prints what was
# found as JSON and exits 0, or exits 3 when no such window shows.
WALK_WINDOW = r"""
desktop = Atspi.get_desktop(0)
for app_index in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(app_index)
    for window_index in range(app.get_child_count() if app else 0):
        window = app.get_child_at_index(window_index)
        if window and window.get_name() == sys.argv[1]:
            found = []
            walk(window, found)
            print(json.dumps(found))
            sys.exit(0)
sys.exit(3)
"""


def resident_set_kb(pid):
    """The resident set of process `pid` (VmRSS), in kB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError(f"no VmRSS for process {pid}")


def process_alive(pid):
    """Whether process `pid` exists and is not a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def eventually(attempt, timeout=15.0, interval=0.1):
    """Calls `attempt` until it returns without an AssertionError and returns what it returned;
    once `timeout` seconds have passed, its last AssertionError goes to the caller."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return attempt()
        except AssertionError:
            if time.monotonic() >= deadline:
                raise
        time.sleep(interval)


# A session bus like Debian's, listening in the session's own directory, with names that no one
# may own.
SESSION_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>LISTEN</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    DENIED
  </policy>
</busconfig>
"""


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


class RecordingLauncher:
    """A launcher for the opener's test builds (QUORVEL_E2E_LAUNCHER) that opens nothing and writes
    the arguments of each run as one JSON file into <home>/launches."""

    SCRIPT = """#!/usr/bin/python3
import json, os, sys, time
directory = %r
os.makedirs(directory, exist_ok=True)
name = os.path.join(directory, '%%d-%%d.json' %% (time.monotonic_ns(), os.getpid()))
with open(name + '.tmp', 'w') as out:
    json.dump(sys.argv[1:], out)
os.rename(name + '.tmp', name)
"""

    def __init__(self, home):
        self.directory = os.path.join(home, "launches")
        self.path = os.path.join(home, "launcher")
        with open(self.path, "w") as f:
            f.write(self.SCRIPT % self.directory)
        os.chmod(self.path, 0o755)

    def runs(self):
        """The arguments of every run so far, in the order they were started."""
        runs = []
        names = glob.glob(os.path.join(self.directory, "*.json"))
        for name in sorted(names, key=lambda n: int(os.path.basename(n).split("-")[0])):
            with open(name) as f:
                runs.append(json.load(f))
        return runs

    def wait_for(self, count, timeout=20.0):
        """The runs once there are `count` of them, or those there are after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while len(self.runs()) < count and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.runs()


class Session:
    """Everything one end-to-end test runs: display, window manager, fixture and the application.
    Without `fixture` the chat service's port stays closed until start_fixture()."""

    def __init__(self, window_manager=True, fixture=True, session_bus=False, wayland=None):
        self.processes = []
        # The logs of each name's launches, in order: the first is <name>.out and <name>.err, the
        # second <name>.2.out and <name>.2.err, and so on, so that a later launch keeps the first's.
        self.launches = {}
        self.applications = []
        self.criticals = []
        self.sanitizer_reports = []
        self.servers = []
        self.home = tempfile.mkdtemp(prefix="quorvel-e2e-")
        self.logs = os.path.join(self.home, "logs")
        os.makedirs(self.logs)
        self.bus_address = None
        self.wayland_socket = None
        self.fixture = None
        self.app = None
        if wayland is None:
            wayland = os.environ.get("QUORVEL_E2E_WAYLAND") == "1"
        try:
            self.display = self._start_xvfb()
            if session_bus:
                self.start_session_bus()
            if wayland:
                self._start_weston()
            elif window_manager:
                self._spawn(["openbox", "--sm-disable"], "openbox")
                self._wait_for_window_manager()
            if fixture:
                self.start_fixture()
        except BaseException:
            self.close()
            raise

    def _wait_for_window_manager(self, timeout=20.0):
        """Returns once a window manager has announced itself on the root window
        (_NET_SUPPORTING_WM_CHECK), which it does once it manages the display."""
        deadline = time.monotonic() + timeout
        while "window id" not in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False):
            if time.monotonic() > deadline:
                raise AssertionError("no window manager announced itself on the display")
            time.sleep(0.02)

    def start_fixture(self, mode="serve"):
        """Starts the chat service on its port; the pages can be set before or after."""
        self.fixture = self.serve(Fixture(PORT), mode)
        return self.fixture

    def serve(self, server, mode="serve"):
        """Runs `server` (a Fixture) on a thread until the session closes."""
        server.mode = mode
        self.servers.append(server)
        # A short poll: closing the session waits for the server's loop to notice.
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()
        return server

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
            "QUORVEL_E2E_PORT": str(PORT),
            # Without a bus of its own the session names one that does not exist: an unset
            # address would make GLib autolaunch a bus outside the harness's control.
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address or "unix:path=" + os.path.join(self.home, "no-session-bus"),
        }
        # A sanitised build's own options, when the run gives any (they are linked in otherwise).
        for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        if self.wayland_socket:
            env["WAYLAND_DISPLAY"] = self.wayland_socket
            env["GDK_BACKEND"] = "wayland"
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        return env

    def start_session_bus(self, denied_names=()):
        """Starts a private session bus, on which no one may own `denied_names`; the
        application launched from now on is given its address."""
        config = os.path.join(self.home, "session-bus.conf")
        denied = "".join(f'<deny own="{name}"/>' for name in denied_names)
        with open(config, "w") as f:
            f.write(SESSION_BUS_CONFIG.replace("LISTEN", "unix:tmpdir=" + self.home).replace("DENIED", denied))
        process = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
                                    "--print-address=1"],
                                   env=self.environment(), stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                   stderr=open(os.path.join(self.logs, "dbus.err"), "w"), text=True)
        self.processes.append(process)
        self.bus_address = process.stdout.readline().strip()
        if not self.bus_address:
            raise RuntimeError("dbus-daemon did not report an address")
        return self.bus_address

    def _start_weston(self):
        socket = "wayland-quorvel"
        env = self.environment()
        env.pop("GDK_BACKEND", None)
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        # Pixman rendering spares the CPU; the idle time of 0 keeps the screen from blanking.
        self._spawn(["weston", "--backend=x11-backend.so", "--socket=" + socket, "--use-pixman",
                     f"--width={SCREEN[0]}", f"--height={SCREEN[1]}", "--idle-time=0"], "weston", env=env)
        path = os.path.join(env["XDG_RUNTIME_DIR"], socket)
        deadline = time.monotonic() + 20
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                raise RuntimeError("weston did not open its socket")
            time.sleep(0.1)
        self.wayland_socket = socket
        # Weston reads the keyboard only while its output window has the X focus; there is no X
        # window manager to give it.
        window = self.wayland_screen_window()
        # Weston's x11 backend moves its own pointer by the X pointer's motion and takes the X
        # pointer's position only when the pointer enters its window, which it misses when the
        # window is mapped under the pointer; its pointer then lies off from the X pointer and
        # clicks land elsewhere. Both stop at the screen's edges: pushed into the far corner and
        # then to the origin, they meet, and move together from there.
        for x, y in ((SCREEN[0] - 1, SCREEN[1] - 1), (0, 0), (SCREEN[0] // 2, SCREEN[1] // 2)):
            self.x("xdotool", "mousemove", str(x), str(y))
        self.x("xdotool", "windowfocus", "--sync", window)

    def wayland_screen_window(self, timeout=20.0):
        """The X window in which weston shows its output."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            out = self.x("xdotool", "search", "--class", "^Weston Compositor$", check=False).split()
            if out:
                return out[0]
            time.sleep(0.1)
        raise AssertionError("weston's output window did not appear")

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

    def _spawn(self, argv, name, env=None, stdin=subprocess.DEVNULL, own_group=False, application=False):
        """Starts a process that the session ends when it closes; its output goes to the logs.
        With `own_group` it leads a process group of its own, which a test may signal whole.
        The standard error of an application (`application`, or one of the application builds)
        is looked through for GLib criticals when the session closes. Each start under the same
        `name` has logs of its own (see log_name())."""
        launches = self.launches.setdefault(name, [])
        log = name if not launches else f"{name}.{len(launches) + 1}"
        launches.append(log)
        if application or argv[0] in APPLICATION_BINARIES:
            self.applications.append(log)
        with open(os.path.join(self.logs, log + ".out"), "w") as out, \
                open(os.path.join(self.logs, log + ".err"), "w") as err:
            process = subprocess.Popen(argv, env=env or self.environment(), stdin=stdin,
                                       stdout=out, stderr=err, process_group=0 if own_group else None)
        self.processes.append(process)
        return process

    def start_fake_file_manager(self, record, delay=0):
        """A file manager on the session bus (org.freedesktop.FileManager1) that appends each
        call, as a JSON line, to `record` and answers it `delay` seconds later. Returns once it
        owns its name."""
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_file_manager.py")
        process = self._spawn([sys.executable, script, record, str(delay)], "file-manager")
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if "ready" in self.stdout_of("file-manager"):
                return process
            if process.poll() is not None:
                break
            time.sleep(0.05)
        raise AssertionError("the fake file manager did not take its name on the bus")

    def log_name(self, name="app", launch=-1):
        """The name of the logs of the process started as `name`: the latest start by default,
        `launch` 0 for the first, 1 for the second, and so on."""
        return self.launches.get(name, [name])[launch]

    def stdout_of(self, name="app", launch=-1):
        with open(os.path.join(self.logs, self.log_name(name, launch) + ".out")) as f:
            return f.read()

    def save_screenshot(self, test_id, name):
        """Writes the screen to <artefacts>/<test_id>/<name>.png, kept after the session, and
        returns the path."""
        directory = os.path.join(os.environ.get("QUORVEL_E2E_ARTEFACTS", os.path.join(self.home, "artefacts")), test_id)
        os.makedirs(directory, exist_ok=True)
        path = os.path.join(directory, name + ".png")
        subprocess.run(["import", "-window", "root", path], env=self.environment(), capture_output=True, timeout=30, check=True)
        return path

    def launch(self, binary=None, args=(), name="app", env=None, stdin=subprocess.DEVNULL, own_group=False):
        binary = binary or os.environ["QUORVEL_E2E_BIN"]
        self.app = self._spawn([binary, *args], name, env=env, stdin=stdin, own_group=own_group, application=True)
        return self.app

    def stderr_of(self, name="app", launch=-1):
        with open(os.path.join(self.logs, self.log_name(name, launch) + ".err")) as f:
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

    def child_processes(self, name):
        """Process ids of the application's children whose command name is `name`."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                with open(f"/proc/{entry}/comm") as f:
                    comm = f.read().strip()
            except OSError:
                continue
            if int(fields[1]) == self.app.pid and comm == name:
                found.append(int(entry))
        return found

    def _end_processes(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            if process.stdin:
                process.stdin.close()

    def _application_errors(self):
        """The log name of each application launch and the lines of its standard error, read once
        the session has ended."""
        logs = []
        for name in dict.fromkeys(self.applications):
            try:
                with open(os.path.join(self.logs, name + ".err"), errors="replace") as f:
                    logs.append((name, f.read().splitlines()))
            except OSError:
                pass
        return logs

    @staticmethod
    def _criticals_in(logs):
        """The GLib, GTK and GDK criticals the applications printed, as "<log>: <line>"."""
        return [f"{name}: {line.strip()}" for name, lines in logs for line in lines if CRITICAL.search(line)]

    @staticmethod
    def _sanitizer_reports_in(logs):
        """The reports of AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer in the
        applications' standard error, each as "<log>:" and its lines (cut after 60)."""
        found = []
        for name, lines in logs:
            report = None
            for line in lines:
                if report is None and SANITIZER_REPORT.search(line):
                    report = [f"{name}:"]
                if report is not None:
                    if len(report) <= 60:
                        report.append(line)
                    if SANITIZER_SUMMARY.search(line):
                        found.append("\n".join(report))
                        report = None
            if report is not None:
                found.append("\n".join(report))
        return found

    def wait_exit(self, timeout=20.0):
        return self.app.wait(timeout=timeout)

    def close(self, keep_logs=False):
        """Ends everything the session started and reads the applications' criticals and
        sanitiser reports; the home and its logs go too unless `keep_logs` (see remove())."""
        try:
            for server in self.servers:
                server.shutdown()
                server.server_close()
        finally:
            self._end_processes()
        logs = self._application_errors()
        self.criticals = self._criticals_in(logs)
        self.sanitizer_reports = self._sanitizer_reports_in(logs)
        if not keep_logs:
            self.remove()

    def remove(self):
        """Removes the session's home and logs, once it has closed."""
        if os.environ.get("QUORVEL_E2E_KEEP"):
            print("kept", self.home)
        else:
            shutil.rmtree(self.home, ignore_errors=True)


class SessionTest(unittest.TestCase):
    """A test case with a fresh session; the application's logs are printed when a test fails.
    A test fails when the application printed a GLib, GTK or GDK critical, unless it provokes
    that critical on purpose and says so with allow_criticals(), and when a sanitised build of it
    reported a memory error, a leak or undefined behaviour."""

    window_manager = True
    session_bus = False
    wayland = None

    fixture_at_start = True

    def setUp(self):
        self._allowed_criticals = []
        self.session = Session(window_manager=self.window_manager, fixture=self.fixture_at_start,
                               session_bus=self.session_bus, wayland=self.wayland)
        # Cleanups run last first: the criticals are looked at once the session has ended.
        self.addCleanup(self._fail_on_sanitizer_reports)
        self.addCleanup(self._fail_on_criticals)
        self.addCleanup(self.session.close)
        self.addCleanup(self._print_logs_on_failure)

    def wait_for(self, kind, timeout=20.0, **fields):
        """The first report of `kind` whose fields have the given values."""
        return self.session.fixture.wait_for(
            lambda r: r["kind"] == kind and all(r.get(k) == v for k, v in fields.items()),
            timeout=timeout, what=f"a {kind!r} report with {fields}")

    def reports(self, kind):
        return self.session.fixture.reports_of(kind)

    def allow_criticals(self, pattern, reason):
        """Lets the application print criticals matching the regular expression `pattern`, for a
        test that provokes them on purpose; `reason` says why they are expected."""
        self.assertTrue(reason)
        self._allowed_criticals.append(re.compile(pattern))

    def _fail_on_criticals(self):
        unexpected = unexpected_criticals(self.session.criticals, self._allowed_criticals)
        if unexpected:
            self.fail("the application printed GLib criticals:\n" + "\n".join(unexpected))

    def _fail_on_sanitizer_reports(self):
        if self.session.sanitizer_reports:
            self.fail("a sanitiser reported:\n" + "\n\n".join(self.session.sanitizer_reports))

    def show(self, path="/", **launch):
        """Shows the fixture's page at `path` in a new application started with session.launch()'s
        arguments `launch`; a shared session's test goes there in the running one instead."""
        self.session.launch(**launch)

    def _print_logs_on_failure(self):
        outcome = getattr(self, "_outcome", None)
        failed = outcome is not None and not outcome.success
        if failed:
            print_logs(self.session)


def unexpected_criticals(lines, allowed):
    """The critical lines that no pattern of `allowed` (compiled regular expressions) matches."""
    return [line for line in lines if not any(pattern.search(line) for pattern in allowed)]


def print_logs(session):
    if os.path.isdir(session.logs):
        for name in sorted(os.listdir(session.logs)):
            with open(os.path.join(session.logs, name), errors="replace") as f:
                text = f.read()[-4000:]
            if text.strip():
                print(f"--- {name}\n{text}")


class SharedSessionTest(SessionTest):
    """A test class whose tests share one session and one application, for tests that only read
    what the application does: the first test to show a page launches it, and before every later
    test the shown page goes back to a start page (restart_page()) and the fixture forgets its
    reports, requests and pages. A test finds the application alive, or fails saying it is not.
    Criticals are looked for after every test in what the applications printed meanwhile, and
    criticals and sanitiser reports again in everything once the session has closed at the class's
    end, which then fails with the logs printed; criticals a test allows stay allowed for the rest
    of the class. CMake registers such a class as one test (e2e.<file>.<Class>), found by a base
    whose name starts with "Shared"."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls._shared_session = Session(window_manager=cls.window_manager, fixture=True,
                                      session_bus=cls.session_bus, wayland=cls.wayland)
        cls._shared_session.fixture.steering = True
        cls._shared_allowed_criticals = []
        cls._shared_log_offsets = {}
        cls.addClassCleanup(cls._close_shared_session)

    @classmethod
    def _close_shared_session(cls):
        session = cls._shared_session
        try:
            session.close(keep_logs=True)
            unexpected = unexpected_criticals(session.criticals, cls._shared_allowed_criticals)
            problems = []
            if unexpected:
                problems.append("the application printed GLib criticals:\n" + "\n".join(unexpected))
            if session.sanitizer_reports:
                problems.append("a sanitiser reported:\n" + "\n\n".join(session.sanitizer_reports))
            if problems:
                print_logs(session)
                raise AssertionError("\n\n".join(problems))
        finally:
            session.remove()

    def setUp(self):
        self.session = type(self)._shared_session
        self._allowed_criticals = type(self)._shared_allowed_criticals
        self.addCleanup(self._fail_on_new_criticals)
        self.addCleanup(self._print_logs_on_failure)
        app = self.session.app
        if app is not None:
            if app.poll() is not None:
                self.fail(f"the shared application ended (status {app.returncode}) before this test: "
                          "an earlier test of the class ended it or it crashed; see that test's logs")
            self.restart_page()
            if self.window_manager and not self.session.wayland_socket:
                self.assertEqual(self.client_windows(), ["Quorvel"], "windows left open by an earlier test")

    def app_started(self):
        return self.session.app is not None

    def client_windows(self):
        """Titles of the top-level windows the window manager manages."""
        listed = self.session.x("xprop", "-root", "_NET_CLIENT_LIST", check=False)
        ids = listed.split("#", 1)[1].replace(",", " ").split() if "#" in listed else []
        return [self.session.x("xdotool", "getwindowname", i, check=False).strip() for i in ids]

    def show(self, path="/", **launch):
        if not self.app_started():
            super().show(path, **launch)
        else:
            self.steer(path)

    def steer(self, path):
        """Sends the shown page of the fixture to `path` of the fixture."""
        self.session.fixture.steer(f"http://127.0.0.1:{self.session.fixture.port}{path}")

    def restart_page(self):
        """Brings the application back to where a test starts: by default the shown fixture page
        is steered to the start page, and the test then shows its own with show(). A class whose
        page is not the fixture's overrides this."""
        fixture = self.session.fixture
        fixture.forget()
        marker = f"{SHARED_START_PATH}?test={self._testMethodName}"
        self.steer(marker)
        try:
            fixture.wait_for(lambda r: r["kind"] == "_start" and r["page"] == marker,
                             what="the shown page steered back to the start page")
        except AssertionError as failure:
            raise AssertionError(f"{failure}; the page an earlier test left is not the fixture's or does not "
                                 f"answer; windows shown: {self.client_windows()}") from None
        fixture.forget()

    def _fail_on_new_criticals(self):
        offsets = type(self)._shared_log_offsets
        found = []
        for name in dict.fromkeys(self.session.applications):
            try:
                with open(os.path.join(self.session.logs, name + ".err"), errors="replace") as f:
                    f.seek(offsets.get(name, 0))
                    text = f.read()
                    offsets[name] = f.tell()
            except OSError:
                continue
            found += [f"{name}: {line.strip()}" for line in text.splitlines() if CRITICAL.search(line)]
        unexpected = unexpected_criticals(found, self._allowed_criticals)
        if unexpected:
            print_logs(self.session)
            self.fail("the application printed GLib criticals during this test:\n" + "\n".join(unexpected))
