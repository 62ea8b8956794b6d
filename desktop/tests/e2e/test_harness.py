"""The harness itself: a session that cannot start ends what it had started, and the criticals an
application prints are found in its standard error."""

import os
import socket
import sys
import unittest

from harness import Session


class HarnessTest(unittest.TestCase):

    def test_a_fixture_port_that_cannot_be_bound_ends_the_display_and_window_manager(self):
        port = int(os.environ.get("QUORVEL_E2E_PORT", "47613"))
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", port))
            taken.listen()
            session = Session.__new__(Session)
            with self.assertRaises(OSError):
                session.__init__()
        self.assertGreaterEqual(len(session.processes), 2, "Xvfb and openbox were started")
        for process in session.processes:
            self.assertIsNotNone(process.poll(), process.args)
            with self.assertRaises(ProcessLookupError):
                os.kill(process.pid, 0)
        self.assertFalse(os.path.exists(session.home))

    def test_criticals_in_an_applications_standard_error_are_found(self):
        session = Session(window_manager=False, fixture=False)
        try:
            # An application (as the application builds are) and a helper print the same lines.
            script = ("import sys; print('(quorvel:4242): Gdk-CRITICAL **: 12:00:00.000: gdk_window_get_state: "
                      "assertion \\'GDK_IS_WINDOW (window)\\' failed', file=sys.stderr); print('fine', file=sys.stderr)")
            session._spawn([sys.executable, "-c", script], "app", application=True).wait(timeout=20)
            session._spawn([sys.executable, "-c", script], "helper").wait(timeout=20)
        finally:
            session.close()
        self.assertEqual(len(session.criticals), 1, session.criticals)
        self.assertTrue(session.criticals[0].startswith("app: (quorvel:4242): Gdk-CRITICAL **"), session.criticals)


if __name__ == "__main__":
    unittest.main()
