"""Pages that fail to load: the page shown in their place, what it may do, how it looks under
light and dark desktop themes, and how the window recovers by itself or through Try again, run
against a chat service that is down, resets connections, stalls, serves an untrusted
certificate, or comes back; and the failures that are not failures of the page.

They run a test build that gives up on a load and retries a failed one sooner than the application
(QUORVEL_E2E_COMMIT_TIMEOUT_MS and QUORVEL_E2E_FIRST_RETRY_MS, the application's 30 s and 2 s): the
retries double from the first step as the application's do, so every figure below is that build's."""

import json
import os
import signal
import socket
import ssl
import subprocess
import sys
import time

from harness import PORT, Fixture, SessionTest, eventually, page

# The build's commit timeout and first retry step, in seconds.
COMMIT_TIMEOUT = int(os.environ["QUORVEL_E2E_COMMIT_TIMEOUT_MS"]) / 1000
STEP = int(os.environ["QUORVEL_E2E_FIRST_RETRY_MS"]) / 1000
CHAT_URL = f"http://127.0.0.1:{PORT}/"

BACKGROUND = (14, 13, 18)
BUTTON = (123, 108, 246)
TEXT = (230, 228, 236)
REFUSED_BY_ACL = "Command plugin:app|version not allowed by ACL"

SHOWN_SCRIPT = """
<script>
addEventListener('pageshow', () => report('shown', { href: location.href, historyLength: history.length }));
</script>"""

CHAT_PAGE = page(SHOWN_SCRIPT + "<p>chat</p>")


def closed_port():
    """A loopback port on which nothing listens."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def attempts(connections, apart=STEP / 2):
    """Connection times grouped into load attempts: the engine may open more than one connection
    for one attempt, but attempts are at least a retry step apart."""
    starts = []
    for at in connections:
        if not starts or at - starts[-1][-1] > apart:
            starts.append([at])
        else:
            starts[-1].append(at)
    return [group[0] for group in starts]


class LoadFailureTest(SessionTest):
    fixture_at_start = False

    def launch(self, **options):
        return self.session.launch(os.environ["QUORVEL_E2E_QUICK_RECOVERY_BIN"], **options)

    def page_reports(self, kind):
        reports = []
        for line in self.session.stdout_of().splitlines():
            if line.startswith("e2e page: "):
                report = json.loads(line[len("e2e page: "):])
                if report.get("kind") == kind:
                    reports.append(report)
        return reports

    def wait_page_report(self, kind="page", timeout=30.0, **fields):
        """The first report of the page shown in place of a failed one that has `fields`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for report in self.page_reports(kind):
                if all(report.get(k) == v for k, v in fields.items()):
                    return report
            time.sleep(0.1)
        raise AssertionError(f"no {kind!r} report with {fields}; reports: {self.page_reports(kind)}")

    def wait_attempts(self, fixture, count, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = attempts(list(fixture.connections))
            if len(found) >= count:
                return found
            time.sleep(0.1)
        raise AssertionError(f"{count} load attempts expected; saw {attempts(list(fixture.connections))}")

    def content_point(self, x, y):
        left, top = self.session.content_origin(self.session.main_window())
        return left + int(x), top + int(y)

    def click_try_again(self, report):
        box = report["button"]
        x, y = self.content_point(box["x"] + box["width"] / 2, box["y"] + box["height"] / 2)
        self.session.x("xdotool", "mousemove", str(x), str(y), "click", "1")

    def colours(self, report, timeout=40.0):
        """The page's background, the Try again button's face and the number of pixels in the
        text colour above the button, once two screenshots in a row agree and show the button: on
        a busy machine the page is painted a while after it has loaded."""
        box = report["button"]
        previous = None
        deadline = time.monotonic() + timeout
        while True:
            shot = self.session.screenshot()
            background = shot.pixel(*self.content_point(20, 20))
            button = shot.pixel(*self.content_point(box["x"] + 4, box["y"] + box["height"] / 2))
            left, top = self.content_point(box["x"], 0)
            text = shot.count(TEXT, left, top, 560, int(box["y"]))
            seen = (background, button, text)
            if (button == BUTTON and seen == previous) or time.monotonic() > deadline:
                return seen
            previous = seen
            time.sleep(0.3)

    def assert_dark_page(self, report, screenshot):
        """The page is painted dark with light text and the button's colour, whatever the
        desktop's theme; the screen is kept as `screenshot`."""
        background, button, text = self.colours(report)
        self.session.save_screenshot(self.id(), screenshot)
        self.assertEqual(background, BACKGROUND)
        self.assertEqual(button, BUTTON)
        self.assertGreater(text, 500, "the page's text is not light on the dark background")

    def assert_unreachable_page(self, report, address, cause, cause_text):
        self.assertEqual(report["failure"], "unreachable")
        self.assertEqual(report["cause"], cause)
        self.assertEqual(report["href"], address)
        self.assertEqual(report["address"], address)
        self.assertEqual(report["addressElements"], 0)
        heading = "You are offline" if report["network"] == "offline" else "The chat service cannot be reached"
        for text in (heading, address, cause_text, "Try again"):
            self.assertIn(text, report["text"])
        self.assertEqual(report["button"]["text"], "Try again")

    def test_starting_with_the_service_down_shows_its_page_then_the_chat_page_by_itself(self):
        self.launch()
        report = self.wait_page_report()
        self.assert_unreachable_page(report, CHAT_URL, "connection-refused", "Nothing answered at this address")
        self.assertIn("Connection refused", report["text"])
        self.assertEqual(report["origin"], CHAT_URL.rstrip("/"))
        # The page has the rights of the chat service's page: no plugin command reaches it.
        self.assertEqual(self.wait_page_report("acl")["error"], REFUSED_BY_ACL)
        self.assert_dark_page(report, "unreachable")

        fixture = self.session.start_fixture()
        fixture.pages["/"] = CHAT_PAGE
        shown = fixture.wait_for(lambda r: r["kind"] == "shown", timeout=40, what="the chat page")
        self.assertEqual(shown["href"], CHAT_URL)
        self.assertEqual(shown["historyLength"], 1)
        self.assertEqual(self.session.x("xdotool", "search", "--onlyvisible", "--name", "^Quorvel$").split(),
                         [self.session.main_window()])

    def test_the_page_reads_the_same_under_light_and_dark_desktop_themes(self):
        seen = {}
        for theme in ("Adwaita", "Adwaita:dark"):
            env = dict(self.session.environment(), GTK_THEME=theme)
            self.launch(env=env, name="app")
            report = self.wait_page_report()
            seen[theme] = self.colours(report)
            self.session.save_screenshot(self.id(), theme.replace(":", "-"))
            self.session.app.terminate()
            self.session.app.wait(timeout=10)
        self.assertEqual(seen["Adwaita"][:2], (BACKGROUND, BUTTON))
        self.assertEqual(seen["Adwaita:dark"][:2], (BACKGROUND, BUTTON))
        self.assertGreater(seen["Adwaita"][2], 500, "the page's text is not light on the dark background")
        self.assertEqual(seen["Adwaita"][2], seen["Adwaita:dark"][2])

    def test_a_service_that_resets_connections_is_retried_with_growing_pauses_and_try_again_loads_at_once(self):
        fixture = self.session.start_fixture(mode="reset")
        fixture.pages["/"] = CHAT_PAGE
        self.launch()
        report = self.wait_page_report()
        self.assert_unreachable_page(report, CHAT_URL, "connection-lost", "The connection broke off")
        self.assert_dark_page(report, "connection-lost")
        found = self.wait_attempts(fixture, 4, timeout=60)
        gaps = [later - earlier for earlier, later in zip(found, found[1:4])]
        # One, two and four steps, seen through a busy machine's scheduling: no storm, and growing.
        self.assertGreater(min(gaps), STEP / 2, gaps)
        self.assertGreater(gaps[2], gaps[0] + 1.5 * STEP, gaps)

        # The next retry is due eight steps after the fourth attempt; a click loads the page at once.
        fixture.mode = "serve"
        before = len(fixture.connections)
        self.click_try_again(report)
        shown = fixture.wait_for(lambda r: r["kind"] == "shown", timeout=30, what="the chat page after Try again")
        self.assertEqual(shown["href"], CHAT_URL)
        self.assertLess(fixture.connections[before], found[3] + 8 * STEP, "the page came with the scheduled retry, not the click")

    def test_a_service_that_never_answers_is_given_up_after_the_commit_timeout(self):
        fixture = self.session.start_fixture(mode="stall")
        fixture.pages["/"] = CHAT_PAGE
        self.launch()
        # The engine would wait for ever; the shell stops a load that has had no answer for the
        # commit timeout.
        report = self.wait_page_report(timeout=COMMIT_TIMEOUT + 30)
        self.assert_unreachable_page(report, CHAT_URL, "timed-out", "The service did not answer in time")
        self.assertNotIn("cancelled", report["text"])
        fixture.mode = "serve"
        shown = fixture.wait_for(lambda r: r["kind"] == "shown", timeout=20, what="the chat page")
        self.assertEqual(shown["href"], CHAT_URL)

    def test_an_untrusted_certificate_shows_why_the_connection_is_not_secure_and_is_never_retried(self):
        certificate = os.path.join(self.session.home, "certificate.pem")
        key = os.path.join(self.session.home, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", certificate,
                        "-days", "2", "-subj", "/CN=localhost"], check=True, capture_output=True, timeout=60)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        secure = self.session.serve(Fixture(0, tls=context))
        secure.pages["/"] = CHAT_PAGE
        secure_url = f"https://127.0.0.1:{secure.port}/"

        fixture = self.session.start_fixture()
        fixture.pages["/"] = page(f"<script>addEventListener('load', () => setTimeout(() => {{ location = '{secure_url}'; }}, 300));</script>")
        self.launch()
        report = self.wait_page_report()
        self.assertEqual(report["failure"], "not-secure")
        self.assertEqual(report["href"], secure_url)
        self.assertEqual(report["address"], secure_url)
        self.assertEqual(set(report["problems"].split()), {"unknown-authority", "wrong-address"})
        for text in ("This connection is not secure", secure_url, "not issued by an authority this computer trusts",
                     "issued for a different address"):
            self.assertIn(text, report["text"])
        for text in ("expired", "revoked", "could not be set up"):
            self.assertNotIn(text, report["text"])
        self.assertEqual(self.wait_page_report("acl")["error"], REFUSED_BY_ACL)
        self.assert_dark_page(report, "not-secure")

        # Counted once the page has been painted, well after the failed attempt's connections. Had
        # the page been retried as an unreachable one is, retries would have come one, three and
        # seven steps after it was shown.
        connections = len(secure.connections)
        self.assertGreater(connections, 0)
        time.sleep(7 * STEP + 1)
        self.assertEqual(len(secure.connections), connections, "the untrusted address was tried again")
        self.assertEqual(secure.requests, [], "a request went through the untrusted connection")
        self.assertEqual(len(self.page_reports("page")), 1)

    def test_a_failed_address_holding_markup_is_shown_as_text(self):
        fixture = self.session.start_fixture()
        target = f"http://127.0.0.1:{closed_port()}/&lt;b&gt;bold&lt;/b&gt;?q='&amp;\"<img src=x onerror=alert(1)>"
        fixture.pages["/"] = page(SHOWN_SCRIPT + f"<script>addEventListener('load', () => setTimeout(() => {{ location = {json.dumps(target)}; }}, 300));</script>")
        self.launch()
        report = self.wait_page_report()
        self.assertTrue(report["href"].startswith("http://127.0.0.1:"), report["href"])
        self.assert_unreachable_page(report, report["href"], "connection-refused", "Nothing answered at this address")
        self.assertIn("/&lt;b&gt;bold&lt;/b&gt;?q=%27&amp;", report["address"])
        self.assertEqual(report["images"], 0)
        self.assertEqual(report["scripts"], 1)
        self.assert_dark_page(report, "markup")

    def test_mailto_tel_and_unknown_schemes_leave_the_chat_page_in_place_and_alive(self):
        fixture = self.session.start_fixture()
        fixture.pages["/"] = page(SHOWN_SCRIPT + """<p>chat</p>
<script>
const targets = ['mailto:x@example.org', 'tel:+15550100', 'quorvel-nothing-shows-this:abc'];
function next(step) {
  if (step === targets.length) return;
  location = targets[step];
  setTimeout(() => { report('alive', { step: step, href: location.href, text: document.body.innerText }); next(step + 1); }, 1000);
}
addEventListener('load', () => setTimeout(() => next(0), 300));
</script>""")
        self.launch()
        fixture.wait_for(lambda r: r["kind"] == "alive" and r["step"] == 2, timeout=30, what="the third address tried")
        alive = fixture.reports_of("alive")
        self.assertEqual([r["step"] for r in alive], [0, 1, 2])
        for report in alive:
            self.assertEqual(report["href"], CHAT_URL)
            self.assertEqual(report["text"].strip(), "chat")
        self.assertEqual(len(fixture.reports_of("shown")), 1, "the chat page was loaded again")
        self.assertEqual(self.page_reports("page"), [])

    def test_error_statuses_and_failing_frames_are_not_failures_of_the_page(self):
        frame = self.session.serve(Fixture(0), mode="reset")
        fixture = self.session.start_fixture()
        fixture.pages["/"] = page(SHOWN_SCRIPT + f"""
<iframe src="http://127.0.0.1:{frame.port}/"></iframe>
<script>
addEventListener('load', () => setTimeout(() => {{ report('alive', {{ href: location.href }}); location = '/missing'; }}, 6000));
</script>""")
        fixture.pages["/missing"] = page("<p>The service's own error page</p><script>report('error-page', { href: location.href });</script>")
        fixture.statuses["/missing"] = 503
        self.launch()
        fixture.wait_for(lambda r: r["kind"] == "alive", timeout=30, what="the chat page six seconds on")
        # The frame's address was tried once (the engine may open two connections for it) and
        # not again.
        self.assertEqual(len(attempts(list(frame.connections))), 1, frame.connections)
        error = fixture.wait_for(lambda r: r["kind"] == "error-page", timeout=20, what="the service's error page")
        self.assertEqual(error["href"], CHAT_URL + "missing")
        time.sleep(1)
        self.assertEqual(self.page_reports("page"), [])

    def test_the_network_coming_back_retries_at_once(self):
        bus_config = os.path.join(self.session.home, "system-bus.conf")
        with open(bus_config, "w") as f:
            f.write(PRIVATE_BUS_CONFIG)
        bus = self.session._spawn(["dbus-daemon", f"--config-file={bus_config}", "--nofork", "--print-address=1"], "system-bus")
        address = self._first_line("system-bus", bus)
        env = dict(self.session.environment(), DBUS_SYSTEM_BUS_ADDRESS=address)
        network = self.session._spawn([sys.executable, os.path.join(os.path.dirname(__file__), "fake_network_manager.py")],
                                      "network-manager", env=env, stdin=subprocess.PIPE)
        self._first_line("network-manager", network)

        fixture = self.session.start_fixture(mode="reset")
        fixture.pages["/"] = CHAT_PAGE
        self.launch(env=env)
        report = self.wait_page_report()
        self.assertEqual(report["network"], "offline")
        self.assertIn("You are offline", report["text"])
        self.assertNotIn("The chat service cannot be reached", report["text"])
        self.assert_dark_page(report, "offline")
        found = self.wait_attempts(fixture, 5, timeout=90)

        # The next retry is due sixteen steps after the fifth attempt; the network's return brings
        # it forward (the wide margin holds on a machine busy with other work).
        fixture.mode = "serve"
        before = len(fixture.connections)
        network.stdin.write(b"online\n")
        network.stdin.flush()
        shown = fixture.wait_for(lambda r: r["kind"] == "shown", timeout=30, what="the chat page after the network came back")
        self.assertEqual(shown["href"], CHAT_URL)
        self.assertLess(fixture.connections[before], found[4] + 16 * STEP, "the page came with the scheduled retry, not the network")

    def test_killing_the_web_process_on_the_failure_page_stops_the_retries(self):
        fixture = self.session.start_fixture(mode="reset")
        self.launch(env=dict(self.session.environment(), G_MESSAGES_DEBUG="quorvel"))
        self.wait_page_report()
        self.wait_attempts(fixture, 2, timeout=20)
        web_processes = self.session.child_processes("WebKitWebProces")
        self.assertTrue(web_processes, "no web process found")
        for pid in web_processes:
            os.kill(pid, signal.SIGKILL)
        # Counted once the application has heard of the end, which it says in a debug message.
        eventually(lambda: self.assertIn("the web process of web view main ended", self.session.stdout_of()), timeout=20)
        before = len(fixture.connections)
        # Retries would come two and then four more steps after the second attempt.
        time.sleep(6 * STEP + 1)
        self.assertEqual(len(fixture.connections), before, "the failed page was loaded again after its web process died")
        self.assertIsNone(self.session.app.poll())

    def _first_line(self, name, process, timeout=10.0):
        """The first line a helper printed, once it has printed one."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            text = self.session.stdout_of(name)
            if "\n" in text:
                return text.split("\n", 1)[0].strip()
            if process.poll() is not None:
                break
            time.sleep(0.05)
        raise AssertionError(f"{name} printed nothing: {self.session.stderr_of(name)}")


# A bus of the test's own that stands in for the system bus.
PRIVATE_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""
