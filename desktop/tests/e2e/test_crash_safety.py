"""Website data when a process dies without warning: 200 ms after the page wrote a localStorage
value and a cookie, SIGKILL reaches the UI process, the web process, the network process or the
whole process group; the next run on the same data directory finds both values. The real
executable against the loopback chat service.

The network process keeps localStorage in SQLite and commits a page's writes in one transaction
about half a second after the first of them (it is no setting of the public API): a value written
less than that before the network process dies is lost with it, while the cookie, written at
once, is kept. So when the network process dies, the cookie is checked 200 ms after the write and
the localStorage value one second after."""

import os
import signal
import subprocess
import time

from harness import SessionTest, process_alive
from test_quit_and_reopen import WRITE_LEAD, WRITING_PAGE

# Past the network process's commit of localStorage writes (see above).
LOCAL_STORAGE_COMMITTED = 1.0

# Command names as /proc shows them (cut to 15 characters).
WEB_PROCESS = "WebKitWebProces"
NETWORK_PROCESS = "WebKitNetworkPr"


class CrashTest(SessionTest):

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

    def _assert_data_survives(self, kill, lead=WRITE_LEAD, local_storage=True):
        """Runs the writing page, calls `kill(web, network)` `lead` seconds after the write, waits
        until no process of the first run is left, then checks that the second run finds the
        cookie and (with `local_storage`) the localStorage value."""
        fixture = self.session.fixture
        token = "crash-" + str(time.monotonic_ns())
        fixture.pages["/"] = WRITING_PAGE.replace("TOKEN", token)
        self.session.launch(name="first-run", own_group=True)
        first = fixture.wait_for(lambda r: r["kind"] == "state")
        self.assertIsNone(first["stored"])
        fixture.wait_for(lambda r: r["kind"] == "written")
        web, network = self._engine_processes()
        time.sleep(lead)
        kill(web, network)
        self._assert_gone([self.session.app.pid, *web, *network], "processes of the first run")

        fixture.reports.clear()
        self.session.launch(name="second-run")
        second = fixture.wait_for(lambda r: r["kind"] == "state")
        self.assertIn("written=" + token, second["cookie"], "the cookie was lost")
        if local_storage:
            self.assertEqual(second["stored"], token, "the localStorage value was lost")
        else:
            print("localStorage value", "kept" if second["stored"] == token else "lost")

    def _kill_child_then_quit(self, pids):
        """A child dies; the UI process lives on until it is told to end, and ends as usual."""
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        self._assert_gone(pids, "killed engine processes")
        time.sleep(0.5)
        self.assertIsNone(self.session.app.poll(), "the UI process died with its child")
        self.session.app.send_signal(signal.SIGTERM)
        try:
            self.assertEqual(self.session.wait_exit(timeout=20), 0)
        except subprocess.TimeoutExpired:
            self.fail("SIGTERM did not end the UI process after its child died")

    def test_killing_the_ui_process_keeps_the_data(self):
        def kill(web, network):
            os.kill(self.session.app.pid, signal.SIGKILL)
            self.assertEqual(self.session.wait_exit(), -signal.SIGKILL)
        self._assert_data_survives(kill)

    def test_killing_the_web_process_keeps_the_data(self):
        self._assert_data_survives(lambda web, network: self._kill_child_then_quit(web))

    def _kill_the_network_process(self, web, network):
        self._kill_child_then_quit(network)

    def test_killing_the_network_process_keeps_the_cookie(self):
        self._assert_data_survives(self._kill_the_network_process, local_storage=False)

    def test_killing_the_network_process_keeps_committed_local_storage(self):
        self._assert_data_survives(self._kill_the_network_process, lead=LOCAL_STORAGE_COMMITTED)

    def _kill_the_group(self, web, network):
        group = os.getpgid(self.session.app.pid)
        self.assertEqual(group, self.session.app.pid)
        # The engine's processes are in the group, so one signal ends them all at once.
        for pid in [*web, *network]:
            self.assertEqual(os.getpgid(pid), group, f"process {pid} is not in the application's group")
        os.killpg(group, signal.SIGKILL)
        self.assertEqual(self.session.wait_exit(), -signal.SIGKILL)

    def test_killing_the_whole_process_group_keeps_the_cookie(self):
        self._assert_data_survives(self._kill_the_group, local_storage=False)

    def test_killing_the_whole_process_group_keeps_committed_local_storage(self):
        self._assert_data_survives(self._kill_the_group, lead=LOCAL_STORAGE_COMMITTED)


if __name__ == "__main__":
    import unittest
    unittest.main()
