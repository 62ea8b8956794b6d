"""The application menu under Xvfb: its shortcuts pressed as real keys, its hidden menu bar and
its About dialog, against the loopback chat service."""

import json
import subprocess
import time
import unittest

from harness import SCREEN, WALK_WINDOW, SessionTest, SharedSessionTest, page

# Two text fields; the page reports its fields, its keys and its size. With `prevent` set to a key
# name the page calls preventDefault on the keydown of that key (with Ctrl when it is a letter).
FIELDS_PAGE = """
<input id="a" value="hello menu"> <input id="b" value="">
<script>
const prevent = PREVENT;
function fields() {
  return { a: document.getElementById('a').value, b: document.getElementById('b').value };
}
addEventListener('keydown', e => {
  if (prevent && e.key === prevent && (prevent.length > 1 || e.ctrlKey)) e.preventDefault();
  report('keydown', Object.assign({ key: e.key, ctrl: e.ctrlKey, prevented: e.defaultPrevented }, fields()));
});
addEventListener('keyup', e => report('keyup', Object.assign({ key: e.key }, fields())));
addEventListener('resize', () => report('resized', { width: innerWidth, height: innerHeight }));
addEventListener('load', () => {
  document.getElementById('a').focus();
  report('loaded', { width: innerWidth, height: innerHeight });
});
</script>"""


def fields_page(prevent=None):
    return page(FIELDS_PAGE.replace("PREVENT", json.dumps(prevent)))

# Reads, over the accessibility bus, the texts that a window with the given title shows.
SHOWN_TEXTS = r"""
import json, sys
import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi

def shown_texts(node, texts):
    states = node.get_state_set()
    if not states.contains(Atspi.StateType.SHOWING):
        return
    if node.get_role() in (Atspi.Role.LABEL, Atspi.Role.PUSH_BUTTON) and node.get_name():
        texts.append(node.get_name())
    for index in range(node.get_child_count()):
        shown_texts(node.get_child_at_index(index), texts)

walk = shown_texts
""" + WALK_WINDOW

# Prints, over the accessibility bus, the screen rectangle [x, y, width, height] of the first
# accessible on the screen with the given role and name.
SHOWN_EXTENTS = r"""
import json, sys
import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi

role, name = getattr(Atspi.Role, sys.argv[1]), sys.argv[2]

def find(node):
    if node is None or not node.get_state_set().contains(Atspi.StateType.SHOWING):
        return None
    if node.get_role() == role and node.get_name() == name:
        return node
    for index in range(node.get_child_count()):
        found = find(node.get_child_at_index(index))
        if found:
            return found
    return None

desktop = Atspi.get_desktop(0)
for app_index in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(app_index)
    for window_index in range(app.get_child_count() if app else 0):
        found = find(app.get_child_at_index(window_index))
        if found:
            box = found.get_extents(Atspi.CoordType.SCREEN)
            print(json.dumps([box.x, box.y, box.width, box.height]))
            sys.exit(0)
sys.exit(3)
"""


class MenuSessionTest(SessionTest):

    def open_page(self, prevent=None, env=None):
        fixture = self.session.fixture
        fixture.pages["/"] = fields_page(prevent)
        self.show("/", env=env)
        fixture.wait_for(lambda r: r["kind"] == "loaded", what="the page loaded")
        self.window = self.session.main_window()
        self.session.x("xdotool", "windowactivate", "--sync", self.window, check=False)
        self.session.x("xdotool", "windowfocus", "--sync", self.window, check=False)
        return self.window

    def keys(self, *keys):
        for key in keys:
            self.session.x("xdotool", "key", "--clearmodifiers", key)

    def use_menu(self, *keys):
        """Shows the menu bar with Alt, opens its first menu with F10 and sends `keys` one at a
        time, so that each reaches the menu that the previous one opened."""
        fixture = self.session.fixture
        shown_before = len([r for r in fixture.reports_of("resized") if r["height"] < 820])
        self.keys("alt")
        fixture.wait_for(lambda r: len([r for r in fixture.reports_of("resized") if r["height"] < 820]) > shown_before,
                         what="the menu bar shown")
        # GTK opens a menu asynchronously; a key sent before it has grabbed the keyboard goes to the
        # page instead. So after each key that opens a menu the next waits for that menu's window
        # (GTK maps it and grabs the keyboard in one go); the other keys go to the open menu.
        for key in ("F10", *keys):
            before = self.shown_menus()
            self.keys(key)
            if key in ("F10", "Left", "Right"):
                deadline = time.monotonic() + 20
                while not self.shown_menus() - before:
                    self.assertLess(time.monotonic(), deadline, f"no menu opened after {key}")
                    time.sleep(0.05)

    def shown_menus(self):
        """The application's menus on the screen: its visible windows of the popup-menu type."""
        found = set()
        windows = self.session.x("xdotool", "search", "--onlyvisible", "--pid", str(self.session.app.pid), check=False)
        for window in windows.split():
            if "_NET_WM_WINDOW_TYPE_POPUP_MENU" in self.session.x("xprop", "-id", window, "_NET_WM_WINDOW_TYPE", check=False):
                found.add(window)
        return found

    def wait_key(self, key, **expected):
        """Waits for the page's keyup of `key` (the key has then been through the page and the
        menu) and returns the page's fields at that moment."""
        def matches(report):
            return report["kind"] == "keyup" and report["key"] == key and all(report[k] == v for k, v in expected.items())
        return self.session.fixture.wait_for(matches, what=f"keyup {key} {expected}")

    def wait_fields(self, **expected):
        return self.session.fixture.wait_for(
            lambda r: r["kind"] in ("keyup", "keydown") and all(r.get(k) == v for k, v in expected.items()),
            what=f"fields {expected}")

    def process_is_running(self):
        return self.session.app.poll() is None

    def accessible(self, script, *args, env):
        """Runs `script` against the accessibility bus until it finds what it looks for, and
        returns what it printed, read as JSON."""
        deadline = time.monotonic() + 20
        while True:
            result = subprocess.run(["/usr/bin/python3", "-c", script, *args], env=env, capture_output=True,
                                    text=True, timeout=30)
            if result.returncode == 0:
                return json.loads(result.stdout)
            self.assertLess(time.monotonic(), deadline, f"{args} not found: {result.stderr}")
            time.sleep(0.3)

    def about_dialog_texts(self, env):
        dialog = self.session.x("xdotool", "search", "--sync", "--onlyvisible", "--name", "^About Quorvel$").split()
        self.assertEqual(len(dialog), 1)
        return self.accessible(SHOWN_TEXTS, "About Quorvel", env=env)


# Leaves the clipboard with no owner: this process takes it and ends.
CLEAR_CLIPBOARD = r"""
import gi
gi.require_version('Gtk', '3.0')
gi.require_version('Gdk', '3.0')
from gi.repository import Gdk, Gtk
Gtk.init([])
Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text('taken', -1)
Gdk.Display.get_default().sync()
"""


class SharedMenuSessionTest(MenuSessionTest, SharedSessionTest):
    """Menu tests on one application: between tests its menus and dialogs are closed and the
    clipboard is emptied, so that no test pastes what an earlier one copied."""

    def restart_page(self):
        if self.app_started():
            for _ in range(5):
                if not self.shown_menus():
                    break
                self.keys("Escape")
            self.assertEqual(self.shown_menus(), set(), "a menu left open by the previous test")
            for dialog in self.session.x("xdotool", "search", "--onlyvisible", "--name", "^About Quorvel$", check=False).split():
                self.session.x("xdotool", "windowactivate", "--sync", dialog, "key", "Escape", check=False)
                deadline = time.monotonic() + 10
                while "IsViewable" in self.session.x("xwininfo", "-id", dialog, check=False):
                    self.assertLess(time.monotonic(), deadline, "the About dialog left open did not close")
                    time.sleep(0.05)
            subprocess.run(["/usr/bin/python3", "-c", CLEAR_CLIPBOARD], env=self.session.environment(), check=True, timeout=30)
        super().restart_page()


class EditingShortcutsTest(SharedMenuSessionTest):
    """Clipboard and undo shortcuts reach the page's text fields."""

    def test_ctrl_a_ctrl_c_in_one_field_and_ctrl_v_in_another_pastes(self):
        self.open_page()
        self.keys("ctrl+a", "ctrl+c", "Tab", "ctrl+v")
        self.wait_fields(a="hello menu", b="hello menu")

    def test_ctrl_x_cuts_the_selection_into_the_clipboard(self):
        self.open_page()
        self.keys("ctrl+a", "ctrl+x")
        self.wait_fields(a="", b="")
        self.keys("Tab", "ctrl+v")
        self.wait_fields(a="", b="hello menu")

    def test_ctrl_z_undoes_typing_and_ctrl_shift_z_redoes_it(self):
        self.open_page()
        self.keys("End")
        self.session.x("xdotool", "type", "--delay", "50", "!")
        self.wait_fields(a="hello menu!")
        # Each step looks at the field when its letter is released (xdotool lets go of Shift
        # first): the field held both texts before, and reports of earlier keys may still be on
        # their way.
        self.keys("ctrl+z")
        self.wait_key("z", a="hello menu")
        self.keys("ctrl+shift+z")
        self.wait_key("z", a="hello menu!")


class QuitAndCloseTest(MenuSessionTest):

    def test_ctrl_q_ends_the_process_with_status_zero(self):
        self.open_page()
        self.keys("ctrl+q")
        self.assertEqual(self.session.wait_exit(), 0)

    def test_ctrl_w_closes_the_window_and_the_process_exits_zero(self):
        self.open_page()
        self.keys("ctrl+w")
        self.assertEqual(self.session.wait_exit(), 0)

    def test_a_page_that_prevents_ctrl_w_keeps_its_window(self):
        self.open_page(prevent="w")
        self.keys("ctrl+w")
        pressed = self.session.fixture.wait_for(lambda r: r["kind"] == "keydown" and r["key"] == "w")
        self.assertTrue(pressed["prevented"])
        # A later key has been through the page and the window, so Ctrl+W is long done.
        self.keys("x")
        self.wait_key("x")
        time.sleep(0.5)
        self.assertTrue(self.process_is_running())
        self.assertEqual(self.session.main_window(timeout=2), self.window)


class WindowShortcutsTest(MenuSessionTest):

    def test_f11_enters_full_screen_and_leaves_it_again(self):
        self.open_page()
        self.keys("F11")
        self.session.fixture.wait_for(lambda r: r["kind"] == "resized" and (r["width"], r["height"]) == SCREEN,
                                      what="the page filling the screen")
        self.keys("F11")
        self.session.fixture.wait_for(lambda r: r["kind"] == "resized" and (r["width"], r["height"]) == (1330, 820),
                                      what="the page back at its window size")

    def _assert_key_minimizes(self, key):
        self.open_page()
        self.keys(key)
        deadline = time.monotonic() + 10
        while "IsViewable" in self.session.x("xwininfo", "-id", self.window):
            self.assertLess(time.monotonic(), deadline, f"{key} did not minimize the window")
            time.sleep(0.1)
        state = self.session.x("xprop", "-id", self.window, "_NET_WM_STATE", "WM_STATE")
        self.assertIn("_NET_WM_STATE_HIDDEN", state)
        self.assertIn("Iconic", state)
        self.assertTrue(self.process_is_running())

    def test_ctrl_m_minimizes_the_window(self):
        self._assert_key_minimizes("ctrl+m")

    def test_ctrl_h_hides_the_application_by_minimizing_its_window(self):
        self._assert_key_minimizes("ctrl+h")


class MenuBarTest(MenuSessionTest):

    def test_alt_shows_the_menu_bar_above_the_page_and_alt_again_hides_it(self):
        self.open_page()
        self.keys("alt")
        shown = self.session.fixture.wait_for(lambda r: r["kind"] == "resized", what="the bar taking room")
        self.assertEqual(shown["width"], 1330)
        self.assertLess(shown["height"], 820)
        self.assertGreater(shown["height"], 780)
        self.keys("alt")
        self.session.fixture.wait_for(lambda r: r["kind"] == "resized" and r["height"] == 820, what="the bar hidden again")

    def test_alt_that_the_page_consumes_leaves_the_bar_hidden(self):
        self.open_page(prevent="Alt")
        self.keys("alt")
        pressed = self.session.fixture.wait_for(lambda r: r["kind"] == "keydown" and r["key"] == "Alt")
        self.assertTrue(pressed["prevented"])
        # The page's own later key shows the Alt press and release have been handled.
        self.keys("x")
        self.wait_key("x")
        time.sleep(0.5)
        self.assertEqual(self.session.fixture.reports_of("resized"), [])

    def test_edit_menu_items_copy_and_paste_between_the_page_fields(self):
        self.open_page()
        # Right twice reaches Edit, whose last items are Paste and Select All, Copy just above them.
        self.use_menu("Right", "Right", "Up", "Return")
        self.use_menu("Right", "Right", "Up", "Up", "Up", "Return")
        self.keys("Tab")
        self.use_menu("Right", "Right", "Up", "Up", "Return")
        self.keys("Escape")
        self.wait_fields(key="Escape", a="hello menu", b="hello menu")

    def test_zoom_in_the_window_menu_maximizes_the_window(self):
        self.open_page()
        # Window is the fifth menu; Minimize, then Zoom.
        self.use_menu("Right", "Right", "Right", "Right", "Down", "Down", "Return")
        # On the way the page may see a size or two of the layout before the maximized one.
        self.session.fixture.wait_for(lambda r: r["kind"] == "resized" and r["width"] == SCREEN[0],
                                      what="the page as wide as the screen")
        self.assertIn("_NET_WM_STATE_MAXIMIZED_HORZ", self.session.x("xprop", "-id", self.window, "_NET_WM_STATE"))


class AboutDialogTest(MenuSessionTest):
    """The About dialog's texts are read over the accessibility bus, which the session bus starts."""

    session_bus = True

    def test_about_shows_a_dialog_with_exactly_the_name_and_the_version(self):
        env = self.session.environment()
        del env["NO_AT_BRIDGE"]
        self.open_page(env=env)
        # About Quorvel is the first item of the first menu.
        self.use_menu("Down", "Return")
        texts = self.about_dialog_texts(env)
        self.assertEqual(sorted(set(texts) - {"Close"}), ["0.1.0", "Quorvel"])


class MenuButtonTest(SharedMenuSessionTest):
    """The title bar's menu button, clicked with the mouse: it opens the application menu, whose
    items act as the menu bar's do. Items are found on the screen over the accessibility bus."""

    session_bus = True

    def setUp(self):
        super().setUp()
        self.env = self.session.environment()
        del self.env["NO_AT_BRIDGE"]

    def click(self, role, name):
        x, y, width, height = self.accessible(SHOWN_EXTENTS, role, name, env=self.env)
        self.session.x("xdotool", "mousemove", str(x + width // 2), str(y + height // 2))
        time.sleep(0.3)
        self.session.x("xdotool", "click", "1")
        return x, y, width, height

    def test_the_button_sits_at_the_right_of_the_dark_title_bar_with_a_light_icon(self):
        self.open_page(env=self.env)
        x, y, width, height = self.accessible(SHOWN_EXTENTS, "TOGGLE_BUTTON", "Main Menu", env=self.env)
        window_x, window_y, window_width, window_height = self.session.window_geometry(self.window)
        content_x, content_y = self.session.content_origin(self.window)
        # In the title bar, in its right half, left of the window's own buttons.
        self.assertGreaterEqual(y, window_y)
        self.assertLessEqual(y + height, content_y)
        self.assertGreater(x, content_x + 1330 // 2)
        self.assertLess(x + width, content_x + 1330 - 2 * width)

        shot = self.session.screenshot()
        dark = shot.count((14, 13, 18), x, y, width, height)
        light = sum(1 for py in range(y, y + height) for px in range(x, x + width) if min(shot.pixel(px, py)) >= 160)
        # A flat button: mostly the bar's own colour, with a light glyph on it.
        self.assertGreater(dark, width * height // 2)
        self.assertGreater(light, 10)

    def test_the_button_opens_the_menu_and_about_opens_the_about_dialog(self):
        self.open_page(env=self.env)
        self.click("TOGGLE_BUTTON", "Main Menu")
        self.click("MENU", "Quorvel")
        self.click("MENU_ITEM", "About Quorvel")
        texts = self.about_dialog_texts(self.env)
        self.assertEqual(sorted(set(texts) - {"Close"}), ["0.1.0", "Quorvel"])

    def test_copy_from_the_button_menu_copies_the_selection_in_the_page(self):
        self.open_page(env=self.env)
        self.keys("ctrl+a")
        self.click("TOGGLE_BUTTON", "Main Menu")
        self.click("MENU", "Edit")
        self.click("MENU_ITEM", "Copy")
        self.keys("Tab", "ctrl+v")
        self.wait_fields(a="hello menu", b="hello menu")


if __name__ == "__main__":
    unittest.main()
