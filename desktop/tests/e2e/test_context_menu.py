"""The web view's context menu on the chat service's remote page, opened with a real right click
or the Menu key: a link's or an image's web address goes to the desktop's default handler only
through the shell's own "Open … in Browser" item, chosen by the user; the engine's items that
would open a window or save a file are gone; a page that fakes or cancels the contextmenu event
opens nothing. The build prints every menu it shows (e2e_context_menu_main.cpp) and its launcher
is a recording program, so that nothing real opens."""

import json
import os
import time

from harness import PORT, RecordingLauncher, SessionTest, eventually, page

HOME_ORIGIN = f"http://127.0.0.1:{PORT}"
OTHER_ORIGIN = f"http://localhost:{PORT}"
MENU_LINE = "e2e context menu: "

PICTURE = """<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>
<rect width='200' height='100' fill='#3a6'/></svg>"""

# Four bands, 100 pixels high each, from the top: a link to another window, a script link, an
# image and an area whose own menu the page shows instead of the engine's.
BANDS = {"blank": 50, "script": 150, "picture": 250, "own": 350}
PAGE = """
<style>body { margin: 0 } .band { display: block; height: 100px; margin: 0 }</style>
<a id="blank" class="band" target="_blank" href="%(other)s/blank-target?a=1&amp;b=%%20c">a new window</a>
<a id="script" class="band" href="javascript:report('script-ran')">a script</a>
<img id="picture" class="band" src="/picture.svg" width="200">
<div id="own" class="band">the page's own menu</div>
<script>
addEventListener('pageshow', () => report('shown'));
addEventListener('pagehide', () => report('hidden'));
document.getElementById('own').addEventListener('contextmenu', e => { e.preventDefault(); report('own-menu'); });
addEventListener('contextmenu', e => report('contextmenu', { id: e.target.id, trusted: e.isTrusted, prevented: e.defaultPrevented }));
window.fake = (id) => {
  const target = document.getElementById(id);
  const box = target.getBoundingClientRect();
  const options = { bubbles: true, cancelable: true, composed: true, button: 2, buttons: 2,
    clientX: box.x + 10, clientY: box.y + 10 };
  target.dispatchEvent(new MouseEvent('mousedown', options));
  target.dispatchEvent(new MouseEvent('mouseup', options));
  target.dispatchEvent(new MouseEvent('contextmenu', options));
  target.dispatchEvent(new PointerEvent('contextmenu', options));
};
if (location.hash === '#fake') setTimeout(() => { fake('blank'); fake('picture'); report('faked'); }, 0);
if (location.hash === '#focus') document.getElementById('blank').focus();
</script>""" % {"other": OTHER_ORIGIN}

NEW_WINDOW_AND_DOWNLOAD_ITEMS = {
    "open-link-in-new-window", "download-link-to-disk", "open-image-in-new-window", "download-image-to-disk",
    "open-frame-in-new-window", "open-video-in-new-window", "open-audio-in-new-window", "download-video-to-disk",
    "download-audio-to-disk",
}


class ContextMenuTest(SessionTest):

    def setUp(self):
        super().setUp()
        self.recorder = RecordingLauncher(self.session.home)
        self.launcher = self.recorder.path
        fixture = self.session.fixture
        fixture.pages["/picture.svg"] = PICTURE
        fixture.content_types["/picture.svg"] = "image/svg+xml"
        fixture.pages["/blank-target"] = page("<p>elsewhere</p>")

    def open_page(self, fragment="", launcher=None):
        """Starts the build on PAGE; `launcher` "" stands for a desktop without one."""
        self.session.fixture.pages["/"] = page(PAGE)
        if fragment:
            self.session.fixture.pages["/"] = page(f"<script>location.replace('/page#{fragment}')</script>")
            self.session.fixture.pages["/page"] = page(PAGE)
        env = self.session.environment()
        env["QUORVEL_E2E_LAUNCHER"] = self.launcher if launcher is None else launcher
        binary = os.path.join(os.path.dirname(os.environ["QUORVEL_E2E_BIN"]), "quorvel-e2e-context-menu")
        self.session.launch(binary, env=env)
        self.wait_for("shown")
        self.window = self.session.main_window()
        self.session.x("xdotool", "windowactivate", "--sync", self.window, check=False)

    def menus(self):
        """Every menu the web view has shown so far, each as its items' names."""
        return [json.loads(line[len(MENU_LINE):]) for line in self.session.stdout_of().splitlines() if line.startswith(MENU_LINE)]

    def wait_for_menu(self, count):
        """The menu number `count` (from 1) once the web view has shown it."""
        def shown():
            menus = self.menus()
            self.assertGreaterEqual(len(menus), count, "menus shown")
            return menus[count - 1]
        return eventually(shown, timeout=20)

    def click(self, band, button):
        left, top = self.session.content_origin(self.window)
        self.session.x("xdotool", "mousemove", str(left + 100), str(top + BANDS[band]), "click", button)

    def right_click(self, band):
        self.click(band, "3")

    def choose(self, menu, name):
        """Chooses the item `name` of the open menu with the keyboard, as a user would."""
        selectable = [item for item in menu if item != "-"]
        self.assertIn(name, selectable)
        for _ in range(selectable.index(name) + 1):
            self.session.x("xdotool", "key", "Down")
        self.session.x("xdotool", "key", "Return")

    def launched(self):
        """The arguments of every launcher run so far, in the order they were started."""
        return self.recorder.runs()

    def wait_for_launches(self, count):
        return self.recorder.wait_for(count)

    def assert_the_page_stayed(self):
        self.assertEqual(self.reports("hidden"), [])
        self.assertEqual(len(self.reports("shown")), 1)
        self.assertNotIn("/blank-target", [r.split("?")[0] for r in self.session.fixture.requests])
        self.assertEqual(self.reports("script-ran"), [])

    def test_a_link_for_a_new_window_opens_in_the_browser_by_the_users_choice_only(self):
        self.open_page()
        self.right_click("blank")
        menu = self.wait_for_menu(1)
        self.assertEqual(menu, ["open-link", "open-link-in-browser", "copy-link-to-clipboard"])
        self.assertEqual(self.launched(), [])
        self.choose(menu, "open-link-in-browser")
        self.assertEqual(self.wait_for_launches(1), [[f"{OTHER_ORIGIN}/blank-target?a=1&b=%20c"]])
        time.sleep(1.5)
        self.assertEqual(len(self.launched()), 1)
        self.assertEqual(len(self.menus()), 1)
        self.assert_the_page_stayed()

    def test_an_image_opens_in_the_browser_and_keeps_its_copy_items(self):
        self.open_page()
        self.right_click("picture")
        menu = self.wait_for_menu(1)
        self.assertEqual(menu, ["open-image-in-browser", "copy-image-to-clipboard", "copy-image-url-to-clipboard"])
        self.choose(menu, "open-image-in-browser")
        self.assertEqual(self.wait_for_launches(1), [[f"{HOME_ORIGIN}/picture.svg"]])
        time.sleep(1.5)
        self.assertEqual(len(self.launched()), 1)
        self.assert_the_page_stayed()

    def test_a_script_link_offers_no_browser_and_none_of_its_items_launches_anything(self):
        self.open_page()
        self.right_click("script")
        menu = self.wait_for_menu(1)
        self.assertNotIn("open-link-in-browser", menu)
        self.assertIn("copy-link-to-clipboard", menu)
        self.assertFalse(NEW_WINDOW_AND_DOWNLOAD_ITEMS & set(menu), menu)
        self.session.x("xdotool", "key", "Escape")
        time.sleep(1)
        self.assertEqual(self.launched(), [])

    def test_the_menu_key_and_shift_f10_on_a_focused_link_offer_the_browser(self):
        self.open_page("focus")
        for count, key in enumerate(["Menu", "shift+F10"], 1):
            with self.subTest(key=key):
                self.session.x("xdotool", "key", "--clearmodifiers", key)
                menu = self.wait_for_menu(count)
                self.assertIn("open-link-in-browser", menu)
                self.assertFalse(NEW_WINDOW_AND_DOWNLOAD_ITEMS & set(menu), menu)
                self.session.x("xdotool", "key", "Escape")
        self.session.x("xdotool", "key", "Menu")
        self.choose(self.wait_for_menu(3), "open-link-in-browser")
        self.assertEqual(self.wait_for_launches(1), [[f"{OTHER_ORIGIN}/blank-target?a=1&b=%20c"]])
        self.assert_the_page_stayed()

    def test_a_page_that_cancels_the_event_keeps_its_own_menu(self):
        self.open_page()
        self.right_click("own")
        self.wait_for("own-menu")
        self.wait_for("contextmenu", id="own", trusted=True, prevented=True)
        # A real right click elsewhere shows the one native menu of this session. A left click
        # comes between the two right clicks, so that the engine does not take the second for the
        # first's double click.
        self.click("own", "1")
        self.right_click("script")
        self.assertEqual(self.wait_for_menu(1), ["open-link", "copy-link-to-clipboard"])
        self.session.x("xdotool", "key", "Escape")
        time.sleep(1)
        self.assertEqual(len(self.menus()), 1)
        self.assertEqual(self.launched(), [])

    def test_contextmenu_events_a_page_makes_itself_reach_no_launcher(self):
        self.open_page("fake")
        self.wait_for("faked")
        self.assertEqual(len(self.reports("contextmenu")), 4)
        self.assertTrue(all(not r["trusted"] for r in self.reports("contextmenu")))

        # The engine keeps the menu it built for the page's own events and shows it when the page
        # cancels the user's next one: shown at a right click over the page's own area, it must
        # not offer the link or the image the page chose.
        self.right_click("own")
        self.wait_for("contextmenu", id="own", trusted=True, prevented=True)
        self.click("own", "1")
        self.right_click("blank")
        self.wait_for("contextmenu", id="blank", trusted=True)
        menus = eventually(lambda: self.assertIn(["open-link", "open-link-in-browser", "copy-link-to-clipboard"], self.menus()) or self.menus())
        offered = [menu for menu in menus[:-1] if {"open-link-in-browser", "open-image-in-browser"} & set(menu)]
        self.assertEqual(offered, [], menus)
        self.session.x("xdotool", "key", "Escape")
        time.sleep(1)
        self.assertEqual(self.launched(), [])
        self.assert_the_page_stayed()

    def test_without_a_launcher_on_the_desktop_no_item_offers_the_browser(self):
        self.open_page(launcher="")
        self.right_click("blank")
        self.assertEqual(self.wait_for_menu(1), ["open-link", "copy-link-to-clipboard"])
        self.session.x("xdotool", "key", "Escape")


if __name__ == "__main__":
    import unittest
    unittest.main()
