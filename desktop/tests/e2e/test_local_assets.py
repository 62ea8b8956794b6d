"""The local asset scheme in the real web view: pages fetch the built-in files through it, and a
window pointed at the built-in index.html shows the starter page."""

import os
import subprocess
import time
import unittest

from harness import PORT, SessionTest, SharedSessionTest, page

SOURCE = os.path.join(os.path.dirname(__file__), "..", "..", "..", "src")
ICON = os.path.join(os.path.dirname(__file__), "..", "..", "icons", "32x32.png")


def source_text(key):
    with open(os.path.join(SOURCE, key.lstrip("/")), encoding="utf-8") as f:
        return f.read()


# (what the page requests, method, the file served, its media type)
REQUESTS = [
    ("quorvel://localhost", "GET", "/index.html", "text/html"),
    ("quorvel://localhost/", "GET", "/index.html", "text/html"),
    ("quorvel://localhost/main.js?v=2#x", "GET", "/main.js", "text/javascript"),
    ("quorvel://localhost/styles.css", "GET", "/styles.css", "text/css"),
    ("quorvel://localhost/styles.css/", "GET", "/styles.css", "text/css"),
    ("quorvel://localhost/index", "GET", "/index.html", "text/html"),
    ("quorvel://localhost/nothing/here.png", "GET", "/index.html", "text/html"),
    ("quorvel://localhost/assets/javascript.svg", "GET", "/assets/javascript.svg", "image/svg+xml"),
    ("quorvel://localhost/assets/shell.svg", "GET", "/assets/shell.svg", "image/svg+xml"),
    ("quorvel://localhost/%6Dain.js", "GET", "/main.js", "text/javascript"),
    ("quorvel://localhost/ma%FFin.js", "GET", "/index.html", "text/html"),
    ("quorvel://elsewhere/main.js", "GET", "/index.html", "text/html"),
    ("quorvel://localhost/main.js", "POST", "/main.js", "text/javascript"),
]

FETCH_PAGE = page("""
<script>
const requests = %s;
Promise.all(requests.map(async ([uri, method]) => {
  try {
    const response = await fetch(uri, method === 'POST' ? { method, body: 'ignored' } : {});
    return { uri, method, status: response.status, type: response.headers.get('content-type'),
             body: await response.text() };
  } catch (e) {
    return { uri, method, error: String(e) };
  }
})).then(results => report('results', { results }));
</script>
<iframe src="http://localhost:%d/frame"></iframe>
""" % ([[uri, method] for uri, method, _, _ in REQUESTS], PORT))

# A frame of another origin than the window's address: the scheme's answers name the window's
# origin, so this frame may not read them.
FRAME_PAGE = page("""
<script>
fetch('quorvel://localhost/main.js')
  .then(r => r.text().then(body => report('frame', { origin: location.origin, read: body.length })))
  .catch(e => report('frame', { origin: location.origin, error: String(e) }));
</script>
""")


class LocalAssetSchemeTest(SessionTest):

    def test_pages_of_the_window_origin_read_the_built_in_files(self):
        fixture = self.session.fixture
        fixture.pages["/"] = FETCH_PAGE
        fixture.pages["/frame"] = FRAME_PAGE
        self.session.launch()

        results = fixture.wait_for(lambda r: r["kind"] == "results")["results"]
        self.assertEqual(len(results), len(REQUESTS))
        for (uri, method, key, media_type), result in zip(REQUESTS, results):
            with self.subTest(uri=uri, method=method):
                self.assertNotIn("error", result)
                self.assertEqual(result["status"], 200)
                self.assertEqual(result["type"], media_type)
                self.assertEqual(result["body"], source_text(key))

        frame = fixture.wait_for(lambda r: r["kind"] == "frame")
        self.assertEqual(frame["origin"], "http://localhost:%d" % PORT)
        self.assertIn("error", frame)


class StarterPageTest(SharedSessionTest):
    """The starter page of the local build, in one launch: after the first look at the page, the
    tests read only the window, so the page is not brought back between them."""

    LIGHT = (0xF6, 0xF6, 0xF6)
    DARK = (0x2F, 0x2F, 0x2F)
    JAVASCRIPT_YELLOW = (0xF7, 0xDF, 0x1E)
    SHELL_YELLOW = (0xFF, 0xC1, 0x31)
    SHELL_TEAL = (0x24, 0xC8, 0xDB)

    def restart_page(self):
        self.session.fixture.forget()

    def test_a_window_on_the_built_in_index_shows_the_starter_page(self):
        self.show(binary=os.environ["QUORVEL_E2E_LOCAL_BIN"])
        left, top = self.session.content_origin(self.session.main_window())

        # Until the page has painted, the web view shows the window's own dark colour.
        deadline = time.monotonic() + 20
        while True:
            shot = self.session.screenshot()
            background = shot.pixel(left + 10, top + 810)
            if background in (self.LIGHT, self.DARK) and shot.count(self.JAVASCRIPT_YELLOW, left, top, 1330, 820) > 1000:
                break
            if time.monotonic() > deadline:
                self.fail("the starter page did not appear; background pixel %s" % (background,))
            time.sleep(0.3)

        # Both logos came through the scheme as images; the text is drawn in the theme's colour.
        self.assertGreater(shot.count(self.SHELL_YELLOW, left, top, 1330, 820), 1000)
        self.assertGreater(shot.count(self.SHELL_TEAL, left, top, 1330, 820), 500)
        self.assertEqual(shot.pixel(left + 1320, top + 10), background)

    def test_the_window_carries_the_built_in_icon(self):
        self.show(binary=os.environ["QUORVEL_E2E_LOCAL_BIN"])
        window = self.session.main_window()
        values = self.session.x("xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON").split("=", 1)[1]
        numbers = [int(v) for v in values.replace("\n", " ").split(",")]
        self.assertEqual(numbers[:2], [32, 32])
        argb = numbers[2:2 + 32 * 32]

        rgba = subprocess.run(["convert", ICON, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
        self.assertEqual(len(rgba), 4096)
        expected = [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2] for i in range(0, 4096, 4)]
        self.assertEqual(argb, expected)
        self.assertTrue(all(value >> 24 == 0xFF for value in argb))


if __name__ == "__main__":
    unittest.main()
