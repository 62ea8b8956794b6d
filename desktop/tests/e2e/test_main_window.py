"""The main window and its web view, driven as a user would, against the loopback chat service."""

import os
import subprocess
import time
import unittest

from harness import PORT, SCREEN, SessionTest, SharedSessionTest, page

GEOMETRY_PAGE = page("""
<script>
function geometry(kind) {
  report(kind, { innerWidth: innerWidth, innerHeight: innerHeight, title: document.title });
}
addEventListener('load', () => geometry('loaded'));
addEventListener('resize', () => geometry('resized'));
</script>
""")


class MainWindowTest(SessionTest):

    def test_window_opens_centred_with_its_content_size_and_minimum(self):
        self.session.fixture.pages["/"] = GEOMETRY_PAGE
        self.session.launch()
        loaded = self.session.fixture.wait_for(lambda r: r["kind"] == "loaded")
        self.assertEqual((loaded["innerWidth"], loaded["innerHeight"]), (1330, 820))

        window = self.session.main_window()
        self.assertEqual(self.session.content_origin(window), ((SCREEN[0] - 1330) // 2, (SCREEN[1] - 820) // 2))

        self.session.x("xdotool", "windowsize", window, "400", "300")
        # The window stops at its minimum; reports arrive on the fixture's threads in any order,
        # so none may be smaller.
        self.session.fixture.wait_for(lambda r: r["kind"] == "resized" and (r["innerWidth"], r["innerHeight"]) == (900, 560),
                                      what="the page at the window's minimum size")
        for resized in self.session.fixture.reports_of("resized"):
            self.assertGreaterEqual(resized["innerWidth"], 900, resized)
            self.assertGreaterEqual(resized["innerHeight"], 560, resized)


    def test_cookies_and_local_storage_survive_a_restart(self):
        fixture = self.session.fixture
        fixture.pages["/"] = page("""
<script>
addEventListener('load', () => {
  const before = { cookie: document.cookie, stored: localStorage.getItem('login') };
  if (!before.stored) {
    localStorage.setItem('login', 'kept-token');
    document.cookie = 'page_cookie=from-script; max-age=86400; path=/';
  }
  report('state', before);
});
</script>""")
        fixture.headers_for["/"] = [("Set-Cookie", "server_cookie=from-server; Max-Age=86400; Path=/")]

        self.session.launch(name="first-run")
        first = fixture.wait_for(lambda r: r["kind"] == "state")
        self.assertIsNone(first["stored"])
        self._close_with_window_manager()

        fixture.headers_for["/"] = []
        fixture.reports.clear()
        self.session.launch(name="second-run")
        second = fixture.wait_for(lambda r: r["kind"] == "state")
        self.assertEqual(second["stored"], "kept-token")
        self.assertIn("page_cookie=from-script", second["cookie"])
        self.assertIn("server_cookie=from-server", second["cookie"])

    def _close_with_window_manager(self):
        window = self.session.main_window()
        # Give the engine a moment to hand the page's writes to its storage process.
        time.sleep(1.0)
        # The window manager's close request (_NET_CLOSE_WINDOW, then WM_DELETE_WINDOW), as its
        # close button sends it; the application ends itself.
        self.session.x("wmctrl", "-i", "-c", window)
        self.assertEqual(self.session.wait_exit(), 0)

    def test_command_line_arguments_change_nothing(self):
        self.session.fixture.pages["/"] = GEOMETRY_PAGE
        self.session.launch(args=["--help", "--version", "https://elsewhere.invalid/", "--display=:99",
                                  "--gtk-debug=all", "-x", "100"])
        loaded = self.session.fixture.wait_for(lambda r: r["kind"] == "loaded")
        self.assertEqual(loaded["page"], "/")
        self.assertEqual((loaded["innerWidth"], loaded["innerHeight"]), (1330, 820))
        self.assertEqual(self.session.x("xdotool", "getwindowname", self.session.main_window()).strip(), "Quorvel")

    def test_scripts_evaluated_before_the_first_commit_run_after_it_in_order(self):
        self.session.fixture.pages["/"] = page("<p>chat</p>")
        self.session.launch()
        evaluations = self.session.fixture.wait_for(lambda r: r["kind"] == "evaluations")
        self.assertEqual(evaluations["order"], ["first", "second", "from-worker"])
        self.assertEqual(evaluations["href"], "http://127.0.0.1:%s/" % PORT)

    def test_the_close_button_ends_the_process_with_status_zero(self):
        self.session.fixture.pages["/"] = GEOMETRY_PAGE
        self.session.launch()
        self.session.fixture.wait_for(lambda r: r["kind"] == "loaded")
        window = self.session.main_window()
        x, y, width, height = self.session.window_geometry(window)
        border = (width - 1330) // 2
        title_bar = height - 2 * border - 820
        # The close button is the rightmost button of the title bar.
        self.session.x("xdotool", "mousemove", str(x + width - border - 20), str(y + border + title_bar // 2), "click", "1")
        self.assertEqual(self.session.wait_exit(), 0)


HISTORY_PAGES = {
    "/": page("""
<p>first page</p>
<script>
addEventListener('mousedown', e => report('mousedown', { button: e.button, buttons: e.buttons }));
addEventListener('pageshow', () => {
  report('shown', { visits: Number(sessionStorage.getItem('visits') || 0) });
  if (!sessionStorage.getItem('visits')) {
    sessionStorage.setItem('visits', '1');
    setTimeout(() => location.assign('/second' + location.search), 50);
  }
});
</script>"""),
    "/second": page("""
<div id="area" style="position:fixed;inset:0"></div>
<script>
const prevent = location.search.includes('prevent');
let pointed = false;
addEventListener('mousemove', () => { if (!pointed) { pointed = true; report('pointed'); } });
addEventListener('mousedown', e => report('mousedown', { button: e.button, buttons: e.buttons, detail: e.detail,
  clientX: e.clientX, pageX: e.pageX, x: e.x, trusted: e.isTrusted, target: e.target.id }));
addEventListener('mouseup', e => {
  if (prevent) e.preventDefault();
  report('mouseup', { button: e.button, prevented: e.defaultPrevented });
});
addEventListener('pageshow', () => report('shown'));
</script>"""),
}


class MouseHistoryButtonsTest(SharedSessionTest):

    def _open_second_page(self, query=""):
        self.session.fixture.pages.update(HISTORY_PAGES)
        self.session.fixture.pages["/"] = HISTORY_PAGES["/"]
        if query:
            # The first page keeps its query when it moves on, so the second page sees it too.
            self.session.fixture.pages["/"] = HISTORY_PAGES["/"].replace("location.search", "'" + query + "'")
        self.show("/")
        self.session.fixture.wait_for(lambda r: r["kind"] == "shown" and r["page"].startswith("/second"))
        window = self.session.main_window()
        x, y, width, height = self.session.window_geometry(window)
        # Off the screen's centre, where the pointer starts, so that the page sees it move.
        self.session.x("xdotool", "mousemove", str(x + width // 2 + 13), str(y + height // 2 + 11))
        self.session.fixture.wait_for(lambda r: r["kind"] == "pointed", what="the page seeing the pointer")
        return window

    def test_back_button_goes_back_and_the_page_sees_button_three(self):
        self._open_second_page()
        self.session.x("xdotool", "click", "8")
        self.session.fixture.wait_for(lambda r: r["kind"] == "shown" and r["page"] == "/" and r["visits"] == 1,
                                      what="the first page shown again")
        down = self.session.fixture.reports_of("mousedown")
        self.assertEqual(len(down), 1)
        self.assertEqual(down[0]["button"], 3)
        self.assertEqual(down[0]["buttons"], 8)
        self.assertEqual(down[0]["detail"], 1)
        self.assertEqual(down[0]["target"], "area")
        self.assertEqual(down[0]["clientX"], down[0]["pageX"])
        self.assertEqual(down[0]["clientX"], down[0]["x"])

    def test_forward_button_after_going_back_returns_and_the_page_sees_button_four(self):
        self._open_second_page()
        fixture = self.session.fixture
        self.session.x("xdotool", "click", "8")
        fixture.wait_for(lambda r: r["kind"] == "shown" and r["page"] == "/" and r["visits"] == 1,
                         what="the first page shown again")
        self.session.x("xdotool", "click", "9")
        fixture.wait_for(lambda r: len([s for s in fixture.reports_of("shown") if s["page"] == "/second"]) == 2,
                         what="the second page shown again")
        down = fixture.wait_for(lambda r: r["kind"] == "mousedown" and r["page"] == "/", what="the first page's mousedown")
        self.assertEqual((down["button"], down["buttons"]), (4, 16))

    def test_back_button_does_nothing_when_the_page_prevents_the_mouseup(self):
        self._open_second_page("?prevent")
        self.session.x("xdotool", "click", "8")
        up = self.session.fixture.wait_for(lambda r: r["kind"] == "mouseup")
        self.assertEqual(up["button"], 3)
        self.assertTrue(up["prevented"])
        time.sleep(1.5)
        self.assertFalse([r for r in self.session.fixture.reports_of("shown") if r["page"] == "/" and r.get("visits")])


class StartupFailureTest(SessionTest):
    window_manager = False

    def test_an_unparsable_built_in_address_exits_101_before_any_window(self):
        result = subprocess.run([os.environ["QUORVEL_BAD_URL_BIN"]], env=self.session.environment(),
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 101)
        lines = result.stderr.strip().splitlines()
        self.assertEqual(lines[-1], "failed to create the generated application context")
        self.assertIn("invalid chat service address", result.stderr)
        self.assertEqual(self.session.x("xdotool", "search", "--name", "Quorvel", check=False).strip(), "")


if __name__ == "__main__":
    unittest.main()
