"""The application's end and its window events, with the real executable: closing or quitting
while command answers are still on their way from other threads ends the process with status 0;
the window's resize, move, focus and close request reach the shell's window event listeners (the
test build reports them to the page), and a close that a listener holds back leaves the window
open."""

import time

from harness import SessionTest, page

# Invocations whose answers come later, from threads of their own and from the workers, kept in
# flight all the time: whenever the window is closed, answers are on their way at every moment of
# the application's end. Each answer sends the next call rather than a clock, so an application
# slower than the page (an instrumented build, or one starved of the processor for a while) never
# has more than these to answer before it reaches the user's key.
PENDING_PAGE = page("""
<script>
const answered = new Set();
function keepInFlight(command, ms, count) {
  const next = () => {
    window.__QUORVEL__.invoke(command, { ms }).then(() => {
      // Reported once, when answers of both kinds have come.
      if (!answered.has(command) && answered.add(command).size === 2)
        report('streaming');
      next();
    }, next);
  };
  for (let i = 0; i < count; ++i) setTimeout(next, i * ms / count);
}
addEventListener('load', () => {
  keepInFlight('e2e_later', 300, 30);
  keepInFlight('e2e_later_on_worker', 100, 2);
});
</script>""")

# Holds close requests back from the start when HOLD is true, and releases them when the user
# presses "r".
EVENTS_PAGE = page("""
<script>
const hold = (held) => window.__QUORVEL__.invoke('e2e_hold_close', { hold: held }).then((now) => report('holding', { held: now }));
addEventListener('keydown', (e) => { if (e.key === 'r') hold(false); });
addEventListener('load', async () => {
  if (HOLD) await hold(true);
  report('loaded');
});
</script>""")


class ClosingWhileAnswersArePendingTest(SessionTest):

    def _pending_then(self, close):
        self.session.fixture.pages["/"] = PENDING_PAGE
        self.session.launch()
        self.session.fixture.wait_for(lambda r: r["kind"] == "streaming", what="the invocations under way")
        window = self.session.main_window()
        self.session.x("xdotool", "windowactivate", "--sync", window, check=False)
        close(window)
        self.assertEqual(self.session.wait_exit(), 0, self.session.stderr_of())

    def _keys(self, key):
        self.session.x("xdotool", "key", "--clearmodifiers", key)

    def test_ctrl_w(self):
        self._pending_then(lambda window: self._keys("ctrl+w"))

    def test_ctrl_q(self):
        self._pending_then(lambda window: self._keys("ctrl+q"))

    def test_the_close_button(self):
        def click_close(window):
            x, y, width, height = self.session.window_geometry(window)
            border = (width - 1330) // 2
            title_bar = height - 2 * border - 820
            # The rightmost button of the title bar.
            self.session.x("xdotool", "mousemove", str(x + width - border - 20), str(y + border + title_bar // 2), "click", "1")
        self._pending_then(click_close)


class WindowEventsTest(SessionTest):

    def _open(self):
        fixture = self.session.fixture
        fixture.pages["/"] = EVENTS_PAGE.replace("HOLD", "false")
        self.session.launch()
        fixture.wait_for(lambda r: r["kind"] == "loaded", what="the page loaded")
        window = self.session.main_window()
        self.session.x("xdotool", "windowactivate", "--sync", window, check=False)
        return window

    def _event(self, name, timeout=20.0):
        return self.session.fixture.wait_for(
            lambda r: r["kind"] == "shell-window-event" and r["event"] == name, timeout=timeout, what=f"the {name} event")

    def test_resize_move_and_focus_reach_the_listeners(self):
        window = self._open()
        self.session.x("xdotool", "windowsize", "--sync", window, "1100", "700")
        resized = self._event("resized")
        self.assertEqual(resized["window"], "main")
        self.assertLess(resized["payload"]["width"], 1330)
        self.assertGreater(resized["payload"]["width"], 0)

        self.session.x("xdotool", "windowmove", "--sync", window, "40", "60")
        self.assertEqual(self._event("moved")["window"], "main")

        # Minimizing takes the focus away; activating the window again brings it back.
        self.session.x("xdotool", "windowminimize", "--sync", window)
        self._event("blurred")
        self.session.fixture.reports.clear()
        self.session.x("xdotool", "windowactivate", "--sync", window, check=False)
        self._event("focused")

    def test_a_close_held_back_by_a_listener_keeps_the_window_until_released(self):
        fixture = self.session.fixture
        fixture.pages["/"] = EVENTS_PAGE.replace("HOLD", "true")
        self.session.launch()
        self.assertTrue(fixture.wait_for(lambda r: r["kind"] == "holding", what="the hold")["held"])
        fixture.wait_for(lambda r: r["kind"] == "loaded", what="the page loaded")
        window = self.session.main_window()
        self.session.x("xdotool", "windowactivate", "--sync", window, check=False)

        self.session.x("xdotool", "key", "--clearmodifiers", "ctrl+w")
        self._event("close-requested")
        time.sleep(1.0)
        self.assertIsNone(self.session.app.poll(), "the window closed although its close was held back")

        fixture.reports.clear()
        self.session.x("xdotool", "key", "--clearmodifiers", "r")
        self.assertFalse(fixture.wait_for(lambda r: r["kind"] == "holding", what="the release")["held"])
        self.session.x("xdotool", "key", "--clearmodifiers", "ctrl+w")
        self.assertEqual(self.session.wait_exit(), 0)


if __name__ == "__main__":
    import unittest
    unittest.main()
