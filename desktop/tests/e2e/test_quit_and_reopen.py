"""How the application ends, and what a second launch does, against the loopback chat service:
every way of quitting exits 0, and every way of ending, a process killed without warning
included, keeps the website data the page wrote just before; a second launch hands over to the
running instance and leaves one window."""

import os
import queue
import signal
import subprocess
import threading
import time
import unittest

from harness import SessionTest, eventually, page, process_alive

BUNDLE_IDENTIFIER = "com.tamberlinlabs.quorvel.desktop"

# Every run reports what it found when it loaded, writes a value of its own to localStorage and a
# cookie, then says so; the next run finds them, or what an ending kept of them.
WRITING_PAGE = page("""
<script>
addEventListener('load', () => {
  report('state', { stored: localStorage.getItem('written'), cookie: document.cookie, visibility: document.visibilityState });
  localStorage.setItem('written', 'TOKEN');
  document.cookie = 'written=TOKEN; max-age=86400; path=/';
  report('written');
  // Keeps reporting while the page lives, so that a test sees the page still reach the service.
  setInterval(() => report('tick', { at: Date.now() }), 200);
});
</script>""")

# What the page has written is given this long before the application is told to end.
WRITE_LEAD = 0.2

# The desktop's session manager as GNOME's speaks to the applications registered with it: it
# prints each call it receives, and emits on its registered client the signal named on each line
# of its standard input.
SESSION_MANAGER = r'''
import sys
from gi.repository import Gio, GLib

INTERFACES = Gio.DBusNodeInfo.new_for_xml("""<node>
<interface name="org.gnome.SessionManager">
  <method name="RegisterClient"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
  <method name="UnregisterClient"><arg type="o" direction="in"/></method>
</interface>
<interface name="org.gnome.SessionManager.ClientPrivate">
  <method name="EndSessionResponse"><arg type="b" direction="in"/><arg type="s" direction="in"/></method>
  <signal name="QueryEndSession"><arg type="u"/></signal>
  <signal name="EndSession"><arg type="u"/></signal>
  <signal name="Stop"/>
</interface>
</node>""").interfaces
CLIENT = "/org/gnome/SessionManager/Client1"

def say(*words):
    print(*words, flush=True)

def called(connection, sender, path, interface, method, parameters, invocation):
    say(method, *parameters.unpack())
    invocation.return_value(GLib.Variant("(o)", (CLIENT,)) if method == "RegisterClient" else None)

bus = Gio.bus_get_sync(Gio.BusType.SESSION)
bus.register_object("/org/gnome/SessionManager", INTERFACES[0], called)
bus.register_object(CLIENT, INTERFACES[1], called)
Gio.bus_own_name_on_connection(bus, "org.gnome.SessionManager", 0, lambda *_: say("owned"), None)

def command(channel, condition):
    line = sys.stdin.readline().strip()
    if not line:
        loop.quit()
        return False
    arguments = None if line == "Stop" else GLib.Variant("(u)", (0,))
    bus.emit_signal(None, CLIENT, "org.gnome.SessionManager.ClientPrivate", line, arguments)
    return True

GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, command)
loop = GLib.MainLoop()
loop.run()
'''


class SessionManager:
    """The session manager above, on the session's bus, started and ended by process id."""

    def __init__(self, session):
        self.process = subprocess.Popen(["/usr/bin/python3", "-c", SESSION_MANAGER], env=session.environment(),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        session.processes.append(self.process)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.expect("owned")

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.split())

    def expect(self, *words, timeout=20.0):
        """Waits for the line that starts with `words` and returns its words."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError(f"the session manager was never sent {words}")
            if line[:len(words)] == list(words):
                return line

    def forget(self):
        """Drops the lines received so far, so that expect() sees only what comes next."""
        while True:
            try:
                self.lines.get_nowait()
            except queue.Empty:
                return

    def emit(self, signal_name):
        self.process.stdin.write(signal_name + "\n")
        self.process.stdin.flush()


# The network process keeps localStorage in SQLite and commits a page's writes in one transaction
# about half a second after the first of them (it is no setting of the public API): a value written
# less than that before the network process dies is lost with it, while the cookie, written at
# once, is kept. So when the network process dies, the cookie is checked 200 ms after the write and
# the localStorage value one second after.
LOCAL_STORAGE_COMMITTED = 1.0

# Command names as /proc shows them (cut to 15 characters).
WEB_PROCESS = "WebKitWebProces"
NETWORK_PROCESS = "WebKitNetworkPr"

# What the application says, with G_MESSAGES_DEBUG=quorvel, once it has heard that its page's web
# process ended.
WEB_PROCESS_ENDED = "the web process of web view main ended"


class EndingTest(SessionTest):
    """Every way the application ends, one run after another on the same website data, each
    ended WRITE_LEAD (or, where the network process dies, LOCAL_STORAGE_COMMITTED) after its page
    wrote a localStorage value and a cookie: the ways of quitting (keys, the window manager,
    signals, the desktop session's end) exit 0, and SIGKILL of the UI process, of one of the
    engine's processes or of the whole process group ends the run as it does; the next run finds
    the cookie and, except where the network process died before it could commit, the
    localStorage value. A failure names the ending whose run, or whose kept data, was wrong."""

    session_bus = True

    def _endings(self):
        """(name, what ends the run, how long after the write, whether the localStorage value
        must be kept): each `end` ends the run and checks how it ended."""
        return [
            ("ctrl+q", self._keys("ctrl+q"), WRITE_LEAD, True),
            ("ctrl+w", self._keys("ctrl+w"), WRITE_LEAD, True),
            # Openbox closes the active window on Alt+F4 (WM_DELETE_WINDOW); the page never sees the key.
            ("window-manager-close", self._keys("alt+F4"), WRITE_LEAD, True),
            ("sigterm", self._signal(signal.SIGTERM), WRITE_LEAD, True),
            ("sigint", self._signal(signal.SIGINT), WRITE_LEAD, True),
            ("sighup", self._signal(signal.SIGHUP), WRITE_LEAD, True),
            ("session-end", self._end_session, WRITE_LEAD, True),
            ("kill-ui-process", self._kill_the_ui_process, WRITE_LEAD, True),
            ("kill-web-process", self._kill_the_web_process, WRITE_LEAD, True),
            ("kill-network-process", self._kill_the_network_process, WRITE_LEAD, False),
            ("kill-network-process-after-commit", self._kill_the_network_process, LOCAL_STORAGE_COMMITTED, True),
            ("kill-process-group", self._kill_the_group, WRITE_LEAD, False),
            ("kill-process-group-after-commit", self._kill_the_group, LOCAL_STORAGE_COMMITTED, True),
        ]

    def test_every_ending_ends_as_it_should_and_keeps_what_the_page_wrote(self):
        self.manager = SessionManager(self.session)
        fixture = self.session.fixture
        # The previous run's (ending, token, whether its localStorage value must be kept), once it
        # ended as it should; "fresh" before the first run.
        previous = "fresh"
        for name, end, lead, local_storage in [*self._endings(), ("last", None, 0, True)]:
            self._run_name = name
            token = f"{name}-{time.monotonic_ns()}"
            fixture.reports.clear()
            fixture.pages["/"] = WRITING_PAGE.replace("TOKEN", token)
            self.manager.forget()
            self.session.launch(name=name, own_group=True,
                                env=dict(self.session.environment(), G_MESSAGES_DEBUG="quorvel"))
            state = fixture.wait_for(lambda r: r["kind"] == "state", what=f"the page of the run to be ended by {name}")
            if previous == "fresh":
                self.assertIsNone(state["stored"])
                self.assertNotIn("written=", state["cookie"])
            elif previous is not None:
                with self.subTest(ending=previous[0]):
                    self._assert_kept(state, *previous[1:])
            if end is None:
                break
            previous = None
            with self.subTest(ending=name):
                try:
                    fixture.wait_for(lambda r: r["kind"] == "written", what="the page's write")
                    web, network = self._engine_processes()
                    window = self.session.main_window()
                    self.session.x("xdotool", "windowactivate", "--sync", window, check=False)
                    self.session.x("xdotool", "windowfocus", "--sync", window, check=False)
                    time.sleep(lead)
                    ended_at = time.monotonic()
                    end(web, network)
                    print(f"{name}: ended {time.monotonic() - ended_at:.3f} s after being told to")
                    self._assert_gone([self.session.app.pid, *web, *network], "processes of the run")
                    previous = (name, token, local_storage)
                finally:
                    if previous is None:
                        # The next run must not meet what is left of this one.
                        self._kill_what_is_left()

    def _assert_kept(self, state, token, local_storage):
        self.assertIn("written=" + token, state["cookie"], "the cookie was lost")
        if local_storage:
            self.assertEqual(state["stored"], token, "the localStorage value was lost")
        else:
            print("localStorage value", "kept" if state["stored"] == token else "lost")

    def _engine_processes(self):
        """The web and network processes the UI process started, once both run."""
        deadline = time.monotonic() + 20
        while True:
            web = self.session.child_processes(WEB_PROCESS)
            network = self.session.child_processes(NETWORK_PROCESS)
            if web and network:
                return web, network
            if time.monotonic() > deadline:
                self.fail(f"the engine's processes were not found: web {web}, network {network}")
            time.sleep(0.1)

    def _assert_gone(self, pids, what):
        deadline = time.monotonic() + 15
        while any(process_alive(pid) for pid in pids):
            if time.monotonic() > deadline:
                self.fail(f"{what} still run: {[pid for pid in pids if process_alive(pid)]}")
            time.sleep(0.1)

    def _kill_what_is_left(self):
        app = self.session.app
        if app.poll() is None:
            os.killpg(app.pid, signal.SIGKILL)
            app.wait(timeout=20)

    def _exits_zero(self):
        self.assertEqual(self.session.wait_exit(), 0)

    def _keys(self, key):
        def end(web, network):
            self.session.x("xdotool", "key", "--clearmodifiers", key)
            self._exits_zero()
        return end

    def _signal(self, number):
        def end(web, network):
            os.kill(self.session.app.pid, number)
            self._exits_zero()
        return end

    def _end_session(self, web, network):
        # The application registered itself under its identifier, and agrees to the end.
        self.assertEqual(self.manager.expect("RegisterClient")[1], BUNDLE_IDENTIFIER)
        self.manager.emit("QueryEndSession")
        self.assertEqual(self.manager.expect("EndSessionResponse")[1], "True")
        self.manager.emit("EndSession")
        self._exits_zero()

    def _kill_the_ui_process(self, web, network):
        os.kill(self.session.app.pid, signal.SIGKILL)
        self.assertEqual(self.session.wait_exit(), -signal.SIGKILL)

    def _quit_after_a_dead_child(self):
        """The UI process, still running after its child died, ends as usual when told to."""
        self.assertIsNone(self.session.app.poll(), "the UI process died with its child")
        self.session.app.send_signal(signal.SIGTERM)
        try:
            self._exits_zero()
        except subprocess.TimeoutExpired:
            self.fail("SIGTERM did not end the UI process after its child died")

    def _kill_the_web_process(self, web, network):
        for pid in web:
            os.kill(pid, signal.SIGKILL)
        self._assert_gone(web, "killed web processes")
        eventually(lambda: self.assertIn(WEB_PROCESS_ENDED, self.session.stdout_of(self._run_name)), timeout=20)
        self._quit_after_a_dead_child()

    def _kill_the_network_process(self, web, network):
        for pid in network:
            os.kill(pid, signal.SIGKILL)
        self._assert_gone(network, "killed network processes")
        # The page reaches the service again once the UI process has started a network process
        # in place of the dead one.
        after = time.time() * 1000
        self.session.fixture.wait_for(lambda r: r["kind"] == "tick" and r["at"] > after,
                                      what="the page reaching the service after its network process died")
        self._quit_after_a_dead_child()

    def _kill_the_group(self, web, network):
        group = os.getpgid(self.session.app.pid)
        self.assertEqual(group, self.session.app.pid)
        # The engine's processes are in the group, so one signal ends them all at once.
        for pid in [*web, *network]:
            self.assertEqual(os.getpgid(pid), group, f"process {pid} is not in the application's group")
        os.killpg(group, signal.SIGKILL)
        self.assertEqual(self.session.wait_exit(), -signal.SIGKILL)


# The page says when it loaded; the test build reports each reopen run event to it.
REOPEN_PAGE = page("""
<script>
addEventListener('load', () => report('loaded', { visibility: document.visibilityState }));
</script>""")


class SecondLaunchTest(SessionTest):
    """A second launch while the application runs, on a session bus of the session's own."""

    session_bus = True

    def _start_first(self):
        self.session.fixture.pages["/"] = REOPEN_PAGE
        self.first = self.session.launch(name="first")
        self.session.fixture.wait_for(lambda r: r["kind"] == "loaded")
        return self.session.main_window()

    def _launch_second(self):
        """Launches again with website data directories of its own, and returns them once the
        second process has exited 0."""
        env = self.session.environment()
        data = {name: os.path.join(self.session.home, "second-" + name) for name in ("data", "cache", "config")}
        env.update({"XDG_DATA_HOME": data["data"], "XDG_CACHE_HOME": data["cache"], "XDG_CONFIG_HOME": data["config"]})
        second = self.session._spawn([os.environ["QUORVEL_E2E_BIN"]], "second", env=env)
        self.assertEqual(second.wait(timeout=20), 0)
        self.assertIsNone(self.first.poll(), "the running application ended")
        return data

    def _quorvel_clients(self):
        """The application's windows among the window manager's clients."""
        listed = self.session.x("xprop", "-root", "_NET_CLIENT_LIST").split("#", 1)[-1]
        windows = [w.strip() for w in listed.split(",") if w.strip()]
        return [w for w in windows if '"Quorvel"' in self.session.x("xprop", "-id", w, "WM_NAME", check=False)]

    def _reopen_event(self):
        return self.session.fixture.wait_for(lambda r: r["kind"] == "run-event", what="the reopen run event")

    def test_a_second_launch_presents_the_running_window_and_exits_zero_without_touching_data(self):
        window = self._start_first()
        other = self.session._spawn([os.environ["QUORVEL_DRAG_SOURCE_BIN"]], "other-window")
        other_window = self.session.x("xdotool", "search", "--sync", "--onlyvisible", "--name",
                                      "^Quorvel drag source$").split()[0]
        self.session.x("xdotool", "windowactivate", "--sync", other_window)
        self.assertEqual(self.session.x("xdotool", "getactivewindow").strip(), other_window)

        data = self._launch_second()
        self.assertEqual(self._reopen_event()["hasVisibleWindows"], True)
        deadline = time.monotonic() + 10
        while self.session.x("xdotool", "getactivewindow").strip() != window:
            self.assertLess(time.monotonic(), deadline, "the running window was not brought to the front")
            time.sleep(0.1)
        self.assertEqual(self._quorvel_clients(), [hex(int(window))])
        for directory in data.values():
            self.assertFalse(os.path.exists(os.path.join(directory, BUNDLE_IDENTIFIER)), directory)
        other.terminate()

    def test_a_second_launch_leaves_a_minimised_window_minimised(self):
        window = self._start_first()
        self.session.x("xdotool", "windowminimize", "--sync", window)
        self.assertIn("Iconic", self.session.x("xprop", "-id", window, "WM_STATE"))

        self._launch_second()
        self.assertEqual(self._reopen_event()["hasVisibleWindows"], False)
        # The event is raised before the decision is carried out; give a wrongly raised window
        # time to show.
        time.sleep(1.0)
        self.assertIn("Iconic", self.session.x("xprop", "-id", window, "WM_STATE"))
        self.assertEqual(self._quorvel_clients(), [hex(int(window))])

    def test_a_bus_that_refuses_the_name_still_lets_the_application_start(self):
        self.session.start_session_bus(denied_names=[BUNDLE_IDENTIFIER])
        window = self._start_first()
        self.session.x("xdotool", "windowactivate", "--sync", window, check=False)
        self.session.x("xdotool", "key", "--clearmodifiers", "ctrl+q")
        self.assertEqual(self.session.wait_exit(), 0)


class WithoutSessionBusTest(SessionTest):
    """With no session bus no launch can find another: each one runs on its own."""

    def test_without_a_session_bus_the_application_starts(self):
        self.session.fixture.pages["/"] = REOPEN_PAGE
        first = self.session.launch(name="first")
        self.session.fixture.wait_for(lambda r: r["kind"] == "loaded")
        second = self.session.launch(name="second")
        self.session.fixture.wait_for(lambda r: len(self.session.fixture.reports_of("loaded")) == 2,
                                      what="the second launch's page")
        for process in (first, second):
            process.send_signal(signal.SIGTERM)
            self.assertEqual(process.wait(timeout=20), 0)


if __name__ == "__main__":
    unittest.main()
