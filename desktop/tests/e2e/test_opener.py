"""The opener with the real executable: links taken over by the link-click script on the chat
service's remote page open nothing (the page is refused), and the starter page in the window
"main" opens URLs and reveals files through a recording launcher and a file manager on a private
session bus, so that nothing real opens."""

import json
import os
import subprocess
import time

from harness import PORT, RecordingLauncher, SessionTest, SharedSessionTest, page
from test_window_events import EventsSessionTest

OTHER_ORIGIN = f"http://localhost:{PORT}"
REFUSAL = "Command plugin:opener|open_url not allowed by ACL"

LINKS_PAGE = """
<a id="blank" target="_blank" href="%(other)s/blank-target" style="display:block;height:200px">new window</a>
<a id="plain" href="%(other)s/elsewhere" style="display:block;height:200px">plain</a>
<script>
addEventListener('pageshow', () => report('shown'));
addEventListener('pagehide', () => report('hidden'));
addEventListener('unhandledrejection', e => report('rejection', { reason: e.reason }));
// Added after the shell's listener, so it sees what that listener decided.
addEventListener('click', e => report('clicked', { id: e.target.id, button: e.button, prevented: e.defaultPrevented }));
addEventListener('auxclick', e => report('auxclick', { id: e.target.id, button: e.button }));
</script>""" % {"other": OTHER_ORIGIN}


class OpenerSessionTest(SessionTest):

    def setUp(self):
        super().setUp()
        self.recorder = RecordingLauncher(self.session.home)
        self.launcher = self.recorder.path

    def launch(self, binary):
        env = self.session.environment()
        env["QUORVEL_E2E_LAUNCHER"] = self.launcher
        self.session.launch(binary, env=env)

    def launched(self):
        """The arguments of every launcher run so far, in the order they were started."""
        return self.recorder.runs()

    def wait_for_launches(self, count, timeout=20.0):
        return self.recorder.wait_for(count, timeout)

    def click(self, window, x, y, button="1", modifier=None):
        left, top = self.session.content_origin(window)
        self.session.x("xdotool", "mousemove", str(left + x), str(top + y))
        if modifier:
            self.session.x("xdotool", "keydown", modifier)
        self.session.x("xdotool", "click", button)
        if modifier:
            self.session.x("xdotool", "keyup", modifier)

    def visible_windows(self):
        listed = self.session.x("xprop", "-root", "_NET_CLIENT_LIST", check=False)
        ids = listed.split("#", 1)[1].replace(",", " ").split() if "#" in listed else []
        return [self.session.x("xdotool", "getwindowname", i, check=False).strip() for i in ids]


class RemotePageLinkTest(OpenerSessionTest):

    def open_links_page(self):
        self.session.fixture.pages["/"] = page(LINKS_PAGE)
        self.launch(os.environ["QUORVEL_E2E_BIN"])
        self.wait_for("shown")
        return self.session.main_window()

    def test_taken_over_links_are_refused_and_open_nothing_and_other_clicks_are_left_alone(self):
        window = self.open_links_page()
        clicks = [
            ("target _blank", 100, "1", None),
            ("Ctrl-click", 300, "1", "ctrl"),
            ("Shift-click", 300, "1", "shift"),
        ]
        for index, (what, y, button, modifier) in enumerate(clicks, 1):
            with self.subTest(click=what):
                self.click(window, 665, y, button, modifier)
                clicked = self.wait_for("clicked", id="blank" if y == 100 else "plain", prevented=True)
                self.assertEqual(clicked["button"], 0)
                self.session.fixture.wait_for(lambda r, n=index: len(self.reports("rejection")) >= n, what=f"{index} rejections")

        # The middle button's click is an auxclick, which the script does not take: the shell's
        # own handling applies, and it opens no window either.
        self.click(window, 665, 300, "2")
        self.wait_for("auxclick", id="plain", button=1)

        time.sleep(1.5)
        self.assertEqual([r["reason"] for r in self.reports("rejection")], [REFUSAL] * 3)
        self.assertEqual(self.launched(), [])
        self.assertEqual(self.reports("hidden"), [])
        self.assertEqual(len(self.reports("shown")), 1)
        self.assertNotIn("/blank-target", self.session.fixture.requests)
        self.assertNotIn("/elsewhere", self.session.fixture.requests)
        self.assertEqual(self.visible_windows(), ["Quorvel"])

    def test_a_plain_link_still_navigates(self):
        self.session.fixture.pages["/elsewhere"] = page("<script>addEventListener('pageshow', () => report('shown'));</script>")
        window = self.open_links_page()
        self.click(window, 665, 300)
        clicked = self.wait_for("clicked", id="plain")
        self.assertFalse(clicked["prevented"])
        self.session.fixture.wait_for(lambda r: r["kind"] == "shown" and r["page"] == "/elsewhere", what="the other page")
        self.assertEqual(self.reports("rejection"), [])
        self.assertEqual(self.launched(), [])


class StarterPageTest(OpenerSessionTest, SharedSessionTest):
    """The opener probe build shows the starter page in "main"; its probe script runs the
    invocations the fixture lists and reports their answers and where the page's links are. The
    tests share one launch on a private session bus; each reloads the starter page with its own
    invocations, and a test's file manager leaves the bus when the test ends."""

    session_bus = True
    STARTER_PAGE = "quorvel://localhost/index.html"

    def setUp(self):
        super().setUp()
        files = os.path.join(self.session.home, "files")
        os.makedirs(os.path.join(files, "one"), exist_ok=True)
        os.makedirs(os.path.join(files, "two words"), exist_ok=True)
        self.first = os.path.realpath(os.path.join(files, "one", "a.txt"))
        self.second = os.path.realpath(os.path.join(files, "two words", "b c.txt"))
        for path in (self.first, self.second):
            with open(path, "w") as f:
                f.write("x")
        self.missing = os.path.join(files, "missing.txt")

    def restart_page(self):
        # The page is reloaded by probe(), with the test's invocations.
        self.session.fixture.forget()
        launches = os.path.join(self.session.home, "launches")
        for name in os.listdir(launches) if os.path.isdir(launches) else ():
            os.remove(os.path.join(launches, name))

    def probe(self, calls):
        fixture = self.session.fixture
        fixture.pages["/opener-calls.json"] = json.dumps(calls)
        fixture.headers_for["/opener-calls.json"] = [("Access-Control-Allow-Origin", "*")]
        if self.app_started():
            fixture.steer(self.STARTER_PAGE)
        else:
            self.launch(os.path.join(os.path.dirname(os.environ["QUORVEL_E2E_BIN"]), "quorvel-e2e-opener"))
        report = self.wait_for("opener-probe", timeout=40)
        self.assertNotIn("failure", report)
        self.assertTrue(report["page"].startswith("quorvel://localhost/"), report["page"])
        return report

    def start_file_manager(self, record):
        """A fake file manager for this test only: it leaves the bus when the test ends."""
        process = self.session.start_fake_file_manager(record)
        self.addCleanup(self.stop_file_manager, process)

    def stop_file_manager(self, process):
        process.terminate()
        process.wait(timeout=10)
        deadline = time.monotonic() + 10
        while "boolean true" in subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.FileManager1"],
                env=self.session.environment(), capture_output=True, text=True, timeout=10).stdout:
            self.assertLess(time.monotonic(), deadline, "the file manager kept its name on the bus")
            time.sleep(0.05)

    def file_manager_calls(self, record):
        if not os.path.exists(record):
            return []
        with open(record) as f:
            return [json.loads(line) for line in f]

    def test_open_url_reaches_the_launcher_with_exactly_the_url_and_other_schemes_are_refused(self):
        mail = "mailto:ada@example.org?subject=Hello there&body=a;b$(c)"
        web = "https://example.org/a b?q=\"x\"&r='y'#-z"
        calls = [
            {"cmd": "plugin:opener|open_url", "args": {"url": mail}},
            {"cmd": "plugin:opener|open_url", "args": {"url": web}},
            {"cmd": "plugin:opener|open_url", "args": {"url": "file:///etc/passwd"}},
            {"cmd": "plugin:opener|open_url", "args": {"url": "HTTPS://example.org/"}},
            {"cmd": "plugin:opener|open_url", "args": {"url": "https://example.org/", "with": "firefox"}},
            {"cmd": "plugin:opener|open_url", "args": {"url": "https://example.org/", "with": "inAppBrowser"}},
            {"cmd": "plugin:opener|open_url", "args": {"url": "-x"}},
            {"cmd": "plugin:opener|open_url", "args": {}},
            {"cmd": "plugin:opener|open_url", "args": {"url": 5}},
            {"cmd": "plugin:opener|open_path", "args": {"path": self.first}},
        ]
        report = self.probe(calls)
        self.assertEqual(report["answers"], [
            {"ok": None},
            {"ok": None},
            {"error": "Not allowed to open url file:///etc/passwd"},
            {"error": "Not allowed to open url HTTPS://example.org/"},
            {"error": "Not allowed to open url https://example.org/ with firefox"},
            {"error": "Not allowed to open url https://example.org/ with inAppBrowser"},
            {"error": "Not allowed to open url -x"},
            {"error": "invalid args `url` for command `open_url`: command open_url missing required key url"},
            {"error": "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"},
            {"error": "Command plugin:opener|open_path not allowed by ACL"},
        ])
        self.wait_for_launches(2)
        time.sleep(1)
        self.assertEqual(sorted(self.launched()), sorted([[mail], [web]]))

    def test_the_starter_pages_logo_links_open_through_the_launcher(self):
        report = self.probe([])
        window = self.session.main_window()
        links = {link["href"]: link for link in report["links"]}
        expected = ["https://quorvel.app/", "https://developer.mozilla.org/en-US/docs/Web/JavaScript"]
        self.assertEqual(sorted(links), sorted(expected))
        for index, href in enumerate(expected, 1):
            self.click(window, round(links[href]["x"]), round(links[href]["y"]))
            self.assertEqual(self.wait_for_launches(index)[index - 1], [href])
        time.sleep(1)
        self.assertEqual(self.launched(), [[href] for href in expected])
        self.assertEqual(self.visible_windows(), ["Quorvel"])

    def test_reveal_shows_the_files_in_the_file_manager_and_a_missing_path_reveals_nothing(self):
        record = os.path.join(self.session.home, "file-manager.jsonl")
        self.start_file_manager(record)
        reveal = "plugin:opener|reveal_item_in_dir"
        report = self.probe([
            {"cmd": reveal, "args": {"paths": [self.first, self.second]}},
            {"cmd": reveal, "args": {"paths": [self.first, self.missing, self.second]}},
            {"cmd": reveal, "args": {"paths": []}},
            {"cmd": reveal, "args": {"paths": "not a list"}},
        ])
        self.assertEqual(report["answers"], [
            {"ok": None},
            {"error": "No such file or directory (os error 2)"},
            {"ok": None},
            {"error": "invalid args `paths` for command `reveal_item_in_dir`: invalid type: string \"not a list\", expected a sequence"},
        ])
        self.assertEqual(self.file_manager_calls(record), [{
            "method": "ShowItems",
            "uris": ["file://" + self.first, "file://" + self.second.replace(" ", "%20")],
            "startupId": "",
        }])
        self.assertEqual(self.launched(), [])

    def test_reveal_without_a_file_manager_opens_the_first_items_folder(self):
        report = self.probe([{"cmd": "plugin:opener|reveal_item_in_dir", "args": {"paths": [self.second, self.first]}}])
        self.assertEqual(report["answers"], [{"ok": None}])
        self.assertEqual(self.wait_for_launches(1), [[os.path.dirname(self.second)]])


class SlowFileManagerTest(EventsSessionTest):
    """A file manager that takes 10 s to answer, on the starter page of the events build."""
    session_bus = True

    def test_reveals_waiting_for_the_file_manager_hold_no_other_command_back(self):
        path = os.path.join(self.session.home, "a.txt")
        with open(path, "w") as f:
            f.write("x")
        record = os.path.join(self.session.home, "file-manager.jsonl")
        self.session.start_fake_file_manager(record, delay=10)
        self.start()
        # As many reveals as the host has workers: a reveal that held one while the file manager
        # took its time would leave none for the next command.
        reveal = json.dumps({"paths": [path]})
        for number in (1, 2):
            self.run_script(f"e2e.attempt('reveal-{number}', () => e2e.invoke('plugin:opener|reveal_item_in_dir', {reveal}));")

        def calls():
            if not os.path.exists(record):
                return []
            with open(record) as f:
                return [json.loads(line) for line in f]
        deadline = time.monotonic() + 20
        while len(calls()) < 2:
            self.assertLess(time.monotonic(), deadline, "the file manager was not asked twice")
            time.sleep(0.05)

        # A command that runs on a worker answers while the file manager still keeps both waiting.
        home, error = self.attempt("home", "e2e.invoke('plugin:path|resolve_directory', { directory: 21 })")
        self.assertIsNone(error)
        self.assertEqual(home, self.session.home)
        self.assertEqual(self.session.fixture.reports_of("reveal-1") + self.session.fixture.reports_of("reveal-2"), [])

        for number in (1, 2):
            report = self.session.fixture.wait_for(lambda r: r["kind"] == f"reveal-{number}", timeout=40, what=f"reveal {number}")
            self.assertIsNone(report.get("error"))
            self.assertIn("ok", report)
        self.assertEqual([call["uris"] for call in calls()], [["file://" + os.path.realpath(path)]] * 2)


if __name__ == "__main__":
    import unittest
    unittest.main()
