"""The application on Wayland: under weston nested in Xvfb it shows its window and page and answers
its shortcuts, with keys typed through weston's output window."""

import time
import unittest

from harness import SCREEN, SessionTest, page

# A page in a colour of its own, so that the screen shows where it is.
COLOURED_PAGE = page("""
<style>html, body { margin: 0; height: 100%; background: rgb(40, 160, 90); }</style>
<script>
function size(kind) {
  report(kind, { width: innerWidth, height: innerHeight, visibility: document.visibilityState });
}
addEventListener('load', () => size('loaded'));
addEventListener('resize', () => size('resized'));
addEventListener('keydown', e => report('keydown', { key: e.key }));
</script>""")
PAGE_COLOUR = (40, 160, 90)


class WaylandTest(SessionTest):

    wayland = True

    def test_the_window_shows_the_page_and_answers_its_shortcuts(self):
        fixture = self.session.fixture
        fixture.pages["/"] = COLOURED_PAGE
        self.session.launch()
        loaded = fixture.wait_for(lambda r: r["kind"] == "loaded")
        self.assertEqual((loaded["width"], loaded["height"]), (1330, 820))
        self.assertEqual(loaded["visibility"], "visible")

        # The page is on the screen: keys reach it, and its colour fills the content area once the
        # engine has painted it.
        self.session.x("xdotool", "key", "x")
        fixture.wait_for(lambda r: r["kind"] == "keydown" and r["key"] == "x", what="a key in the page")
        deadline = time.monotonic() + 20
        while self.session.screenshot().count(PAGE_COLOUR, 0, 0, SCREEN[0], SCREEN[1]) < 1330 * 820 * 95 // 100:
            self.assertLess(time.monotonic(), deadline, "the page did not appear on the screen")
            time.sleep(0.3)

        self.session.x("xdotool", "key", "F11")
        fixture.wait_for(lambda r: r["kind"] == "resized" and (r["width"], r["height"]) == SCREEN,
                         what="the page filling the screen")
        self.session.x("xdotool", "key", "ctrl+q")
        self.assertEqual(self.session.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
