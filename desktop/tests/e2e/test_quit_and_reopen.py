"""How the application ends, and what a second launch does, against the loopback chat service:
every way of ending exits 0 and keeps the website data the page wrote just before; a second
launch hands over to the running instance and leaves one window."""

import os
import queue
import signal
import subprocess
import threading
import time
import unittest

from harness import SessionTest, page

BUNDLE_IDENTIFIER = "com.tamberlinlabs.quorvel.desktop"

# The first run writes a value to localStorage and a cookie, then says so; every run reports what
# it found when it loaded.
WRITING_PAGE = page("""
<script>
addEventListener('load', () => {
  const stored = localStorage.getItem('written');
  report('state', { stored: stored, cookie: document.cookie, visibility: document.visibilityState });
  if (!stored) {
    localStorage.setItem('written', 'TOKEN');
    document.cookie = 'written=TOKEN; max-age=86400; path=/';
    report('written');
  }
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

    def emit(self, signal_name):
        self.process.stdin.write(signal_name + "\n")
        self.process.stdin.flush()


class EndingTest(SessionTest):
    """Each way of ending the application, 200 ms after the page wrote a localStorage value and a
    cookie: the process exits 0 and the next run finds both."""

    def _assert_data_survives(self, end, before_launch=lambda: None):
        fixture = self.session.fixture
        token = "kept-" + str(time.monotonic_ns())
        fixture.pages["/"] = WRITING_PAGE.replace("TOKEN", token)
        before_launch()
        self.session.launch(name="first-run")
        first = fixture.wait_for(lambda r: r["kind"] == "state")
        self.assertIsNone(first["stored"])
        window = self.session.main_window()
        self.session.x("xdotool", "windowactivate", "--sync", window, check=False)
        self.session.x("xdotool", "windowfocus", "--sync", window, check=False)
        fixture.wait_for(lambda r: r["kind"] == "written")
        time.sleep(WRITE_LEAD)
        ended_at = time.monotonic()
        end(window)
        self.assertEqual(self.session.wait_exit(), 0)
        print(f"exited {time.monotonic() - ended_at:.3f} s after being told to end")

        fixture.reports.clear()
        self.session.launch(name="second-run")
        second = fixture.wait_for(lambda r: r["kind"] == "state")
        self.assertEqual(second["stored"], token)
        self.assertIn("written=" + token, second["cookie"])

    def _keys(self, key):
        return lambda window: self.session.x("xdotool", "key", "--clearmodifiers", key)

    def _signal(self, number):
        return lambda window: os.kill(self.session.app.pid, number)

    def test_ctrl_q_exits_zero_and_keeps_the_data(self):
        self._assert_data_survives(self._keys("ctrl+q"))

    def test_ctrl_w_exits_zero_and_keeps_the_data(self):
        self._assert_data_survives(self._keys("ctrl+w"))

    def test_window_manager_close_exits_zero_and_keeps_the_data(self):
        # Openbox closes the active window on Alt+F4 (WM_DELETE_WINDOW); the page never sees the key.
        self._assert_data_survives(self._keys("alt+F4"))

    def test_sigterm_exits_zero_and_keeps_the_data(self):
        self._assert_data_survives(self._signal(signal.SIGTERM))

    def test_sigint_exits_zero_and_keeps_the_data(self):
        self._assert_data_survives(self._signal(signal.SIGINT))

    def test_sighup_exits_zero_and_keeps_the_data(self):
        self._assert_data_survives(self._signal(signal.SIGHUP))

    def test_the_session_ending_exits_zero_and_keeps_the_data(self):
        manager = None

        def start_session_manager():
            nonlocal manager
            self.session.start_session_bus()
            manager = SessionManager(self.session)

        def end_session(window):
            # The application registered itself under its identifier, and agrees to the end.
            self.assertEqual(manager.expect("RegisterClient")[1], BUNDLE_IDENTIFIER)
            manager.emit("QueryEndSession")
            self.assertEqual(manager.expect("EndSessionResponse")[1], "True")
            manager.emit("EndSession")

        self._assert_data_survives(end_session, before_launch=start_session_manager)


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
