"""The harness itself: tests side by side get fixture ports of their own, a session that cannot
start ends what it had started, the criticals and
sanitizer reports an application prints are found in its standard error, a class sharing one
session fails the tests that meet a critical or an ended application, and the fixture steers its
pages."""

import fcntl
import os
import socket
import subprocess
import sys
import threading
import unittest
import urllib.error
import urllib.request
from concurrent.futures import ThreadPoolExecutor

from harness import PORT, Fixture, Session, SharedSessionTest, page, port_lock_path


def port_lock(port):
    """Holds the harness's lock on `port`, as a test running on it does, until closed."""
    lock = open(port_lock_path(port), "a")
    fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    return lock


class HarnessTest(unittest.TestCase):

    def test_a_test_claims_a_port_no_other_test_holds_and_waits_while_all_are_held(self):
        # Ports of no other test: only their lock files are used, nothing listens on them.
        first, second = PORT + 11, PORT + 12
        env = dict(os.environ, QUORVEL_E2E_PORTS=f"{first},{second}")
        claim = [sys.executable, "-c", "import harness, sys; print(harness.PORT, flush=True); sys.stdin.read()"]

        def start():
            return subprocess.Popen(claim, env=env, cwd=os.path.dirname(os.path.abspath(__file__)),
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

        with port_lock(first):
            with start() as test:
                self.assertEqual(test.stdout.readline().strip(), str(second), "the held port is passed over")
                test.communicate("", timeout=30)
        held_first, held_second = port_lock(first), port_lock(second)
        try:
            with start() as test:
                self.assertIn("waiting for a fixture port", test.stderr.readline())
                held_second.close()
                self.assertEqual(test.stdout.readline().strip(), str(second), "the port let go of is taken")
                # Until the test ends, the port stays its own.
                with self.assertRaises(BlockingIOError):
                    port_lock(second)
                test.communicate("", timeout=30)
            port_lock(second).close()
        finally:
            held_first.close()

    def test_a_fixture_port_that_cannot_be_bound_ends_the_display_and_window_manager(self):
        port = PORT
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

    def test_a_shared_session_fails_the_test_that_met_a_critical_the_next_test_and_the_class(self):
        script = ("import sys; print('(quorvel:4242): Gtk-CRITICAL **: 12:00:00.000: planted', file=sys.stderr);"
                  " sys.exit(3)")

        class Shared(SharedSessionTest):
            window_manager = False

            def restart_page(self):
                self.session.fixture.forget()

            def test_1_the_application_prints_a_critical_and_ends(self):
                self.show(binary=sys.executable, args=["-c", script])
                self.assertEqual(self.session.wait_exit(), 3)

            def test_2_comes_after(self):
                pass

        result = unittest.TestResult()
        unittest.defaultTestLoader.loadTestsFromTestCase(Shared).run(result)
        failures = {test.id().rsplit(".", 1)[-1]: text for test, text in result.failures}
        self.assertEqual(sorted(failures), ["test_1_the_application_prints_a_critical_and_ends", "test_2_comes_after"])
        self.assertIn("criticals during this test:\napp: (quorvel:4242): Gtk-CRITICAL **", failures["test_1_the_application_prints_a_critical_and_ends"])
        self.assertIn("the shared application ended (status 3) before this test", failures["test_2_comes_after"])
        # Once more when the session ends, as an error of the class.
        self.assertEqual(len(result.errors), 1, result.errors)
        self.assertIn("tearDownClass", str(result.errors[0][0]))
        self.assertIn("printed GLib criticals:\napp: (quorvel:4242): Gtk-CRITICAL **", result.errors[0][1])

    def test_a_steering_fixture_sends_its_pages_where_it_is_told_and_forgets_between_tests(self):
        fixture = Fixture(0)
        fixture.steering = True
        threading.Thread(target=fixture.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()
        base = f"http://127.0.0.1:{fixture.port}"

        def get(path):
            with urllib.request.urlopen(base + path, timeout=30) as answer:
                return answer.read().decode()
        try:
            fixture.pages["/"] = page("<p>first</p>")
            fixture.pages["/calls.json"] = '{"calls": []}'
            fixture.headers_for["/calls.json"] = [("Access-Control-Allow-Origin", "*")]
            self.assertIn("fetch('/_steer?seen=0'", get("/"))
            # Only HTML documents get the script: the tests' JSON is served as text/html too.
            self.assertEqual(get("/calls.json"), '{"calls": []}')

            with ThreadPoolExecutor(1) as pool:
                # A page served before the steer goes, whenever its poll arrives.
                waiting = pool.submit(get, "/_steer?seen=0")
                fixture.steer(base + "/next")
                self.assertEqual(waiting.result(timeout=30), base + "/next")
            self.assertIn("fetch('/_steer?seen=1'", get("/"))
            # A page that does not say what it has seen gets the steer no page has taken yet.
            fixture.steer("quorvel://localhost/index.html")
            self.assertEqual(get("/_steer"), "quorvel://localhost/index.html")
            self.assertEqual(fixture.requests, ["/", "/calls.json", "/"])

            fixture.add_report({"kind": "seen"})
            fixture.forget()
            self.assertEqual((fixture.reports, fixture.requests, fixture.pages, fixture.headers_for), ([], [], {}, {}))
            with self.assertRaises(urllib.error.HTTPError):
                get("/")
            self.assertIn("report('_start')", get("/_start?test=x"))
        finally:
            fixture.shutdown()
            fixture.server_close()

    def test_each_launch_under_one_name_keeps_logs_of_its_own_and_all_are_looked_through(self):
        # The first and the last of three launches print a critical, the one between does not.
        criticals = [f"(quorvel:4242): Gtk-CRITICAL **: 12:00:00.000: printed by launch {launch}" for launch in (0, 2)]
        session = Session(window_manager=False, fixture=False)
        try:
            for launch, line in enumerate((criticals[0], "fine", criticals[1])):
                script = f"import sys; print('launch {launch}'); print({line!r}, file=sys.stderr)"
                session.launch(sys.executable, ["-c", script]).wait(timeout=20)
            outputs = [session.stdout_of(launch=launch).strip() for launch in range(3)]
            latest = session.stdout_of().strip()
            first_errors = session.stderr_of(launch=0)
        finally:
            session.close()
        self.assertEqual(outputs, ["launch 0", "launch 1", "launch 2"])
        self.assertEqual(latest, "launch 2")
        self.assertIn(criticals[0], first_errors)
        self.assertEqual(session.criticals, ["app: " + criticals[0], "app.3: " + criticals[1]])

    def test_sanitizer_reports_in_an_applications_standard_error_are_found(self):
        # What a sanitised build prints, and text that only resembles it: the lines, and the first
        # line of each report that must be found.
        cases = [
            ("address", ["==4242==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010",
                         "    #0 0x55d0 in quorvel::Url::parse core/url.cpp:12", "",
                         "SUMMARY: AddressSanitizer: heap-use-after-free core/url.cpp:12 in quorvel::Url::parse",
                         "==4242==ABORTING"],
             ["==4242==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010"]),
            ("leak", ["=================================================================",
                      "==4242==ERROR: LeakSanitizer: detected memory leaks", "",
                      "Direct leak of 16 byte(s) in 1 object(s) allocated from:",
                      "    #0 0x7f00 in g_malloc (/lib/x86_64-linux-gnu/libglib-2.0.so.0+0x5e6d8)",
                      "SUMMARY: AddressSanitizer: 16 byte(s) leaked in 1 allocation(s)."],
             ["==4242==ERROR: LeakSanitizer: detected memory leaks"]),
            ("undefined", ["core/url.cpp:12:5: runtime error: signed integer overflow: 2147483647 + 1",
                           "    #0 0x55d0 in quorvel::Url::parse core/url.cpp:12",
                           "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior core/url.cpp:12:5"],
             ["core/url.cpp:12:5: runtime error: signed integer overflow: 2147483647 + 1"]),
            ("two", ["==1==ERROR: LeakSanitizer: detected memory leaks", "SUMMARY: AddressSanitizer: 1 byte(s)",
                     "src/a.cpp:1:2: runtime error: load of misaligned address", "SUMMARY: UndefinedBehaviorSanitizer"],
             ["==1==ERROR: LeakSanitizer: detected memory leaks", "src/a.cpp:1:2: runtime error: load of misaligned address"]),
            ("cut short", ["==7==ERROR: AddressSanitizer: SEGV on unknown address"],
             ["==7==ERROR: AddressSanitizer: SEGV on unknown address"]),
            ("resembling", ["console: a runtime error: in the page", "ERROR: AddressSanitizer is the name of a tool",
                            "SUMMARY: AddressSanitizer: nothing before it"], []),
        ]
        for name, lines, first_lines in cases:
            with self.subTest(name):
                session = Session(window_manager=False, fixture=False)
                try:
                    # An application and a helper print the same lines; only the application counts.
                    script = f"import sys; sys.stderr.write({chr(10).join(lines)!r} + '\\n')"
                    session._spawn([sys.executable, "-c", script], "app", application=True).wait(timeout=20)
                    session._spawn([sys.executable, "-c", script], "helper").wait(timeout=20)
                finally:
                    session.close()
                self.assertEqual([report.split("\n")[:2] for report in session.sanitizer_reports],
                                 [["app:", line] for line in first_lines])


if __name__ == "__main__":
    unittest.main()
