"""Menus that pages build, end to end: the starter page in the window "main" builds a menu through
the menu plugin and shows it as the window's menu or pops it up; real keys and clicks (found on
the screen over the accessibility bus) choose its items, and the page hears the menu event. The remote page's
refusal is test_access_control.py's, for every command of the catalogue."""

import json
import re
import subprocess
import time
import unittest
from pathlib import Path

from catalogue import granted
from harness import eventually
from test_application_menu import SHOWN_EXTENTS
from test_window_events import EventsSessionTest

MENU_EVENT = "quorvel://menu-event"

# Builds a menu bar with one submenu "Calls": "Start Call" (Ctrl+Shift+K), the check item "Mute"
# and "Leave Call"; shows it as the window's menu and resolves to the resource ids.
BUILD_WINDOW_MENU = """(async () => {
  const make = (kind, options) => e2e.invoke('plugin:menu|new', { kind: kind, options: options });
  const start = await make('MenuItem', { id: 'start-call', text: 'Start Call', accelerator: 'CmdOrCtrl+Shift+K' });
  const mute = await make('Check', { id: 'mute', text: '&Mute', checked: false });
  const leave = await make('MenuItem', { id: 'leave-call', text: 'Leave Call' });
  const calls = await make('Submenu', { id: 'calls', text: 'Calls', items: [start, mute, leave] });
  const bar = await make('Menu', { id: 'bar', items: [calls] });
  await e2e.invoke('plugin:menu|set_as_window_menu', { rid: bar[0], window: null });
  return { start: start[0], mute: mute[0], leave: leave[0], calls: calls[0], bar: bar[0] };
})()"""


# Copies the application menu, adds the item "Start Call" (Ctrl+Shift+K) to the copy's View menu
# and makes the copy the application menu; resolves to the copy's kind and the texts of its menus
# and of the View menu's items.
COPY_DEFAULT_AS_APP_MENU = """(async () => {
  const texts = async (list) => Promise.all(list.map(([rid, , kind]) => e2e.invoke('plugin:menu|text', { rid: rid, kind: kind })));
  const menu = await e2e.invoke('plugin:menu|create_default', {});
  const submenus = await e2e.invoke('plugin:menu|items', { rid: menu[0], kind: menu[2] });
  const titles = await texts(submenus);
  const view = submenus[titles.indexOf('View')];
  const start = await e2e.invoke('plugin:menu|new', { kind: 'MenuItem', options: { id: 'start-call', text: 'Start Call', accelerator: 'CmdOrCtrl+Shift+K' } });
  await e2e.invoke('plugin:menu|append', { rid: view[0], kind: view[2], items: [start] });
  await e2e.invoke('plugin:menu|set_as_app_menu', { rid: menu[0] });
  return { kind: menu[2], titles: titles, view: await texts(await e2e.invoke('plugin:menu|items', { rid: view[0], kind: view[2] })) };
})()"""


# Builds the submenu "Calls" by every way of placing and taking items, changes the items in place,
# shows it as the window's menu and resolves to what the page reads back.
RESHAPE_AND_SHOW = """(async () => {
  const make = (kind, options) => e2e.invoke('plugin:menu|new', { kind: kind, options: options });
  const alpha = await make('MenuItem', { id: 'alpha', text: 'Alpha', accelerator: 'CmdOrCtrl+Shift+K' });
  const beta = await make('MenuItem', { id: 'beta', text: 'Beta' });
  const gamma = await make('Check', { id: 'gamma', text: 'Gamma' });
  const delta = await make('Icon', { id: 'delta', text: 'Delta', icon: { width: 1, height: 1, rgba: [255, 0, 0, 255] } });
  const calls = await make('Submenu', { id: 'calls', text: 'Calls', items: [beta] });
  const at = { rid: calls[0], kind: 'Submenu' };
  await e2e.invoke('plugin:menu|prepend', Object.assign({ items: [alpha] }, at));
  await e2e.invoke('plugin:menu|insert', Object.assign({ items: [gamma, delta], position: 1 }, at));
  const texts = async () => Promise.all((await e2e.invoke('plugin:menu|items', at)).map(
    ([rid, , kind]) => e2e.invoke('plugin:menu|text', { rid: rid, kind: kind })));
  const placed = await texts();
  await e2e.invoke('plugin:menu|remove', Object.assign({ item: beta }, at));
  const removedAt = await e2e.invoke('plugin:menu|remove_at', Object.assign({ position: 1 }, at));
  const bar = await make('Menu', { items: [calls] });
  const found = await e2e.invoke('plugin:menu|get', { rid: bar[0], kind: 'Menu', id: 'delta' });
  const missing = await e2e.invoke('plugin:menu|get', { rid: bar[0], kind: 'Menu', id: 'beta' });
  await e2e.invoke('plugin:menu|set_icon', { rid: delta[0], kind: 'Icon', icon: null });
  await e2e.invoke('plugin:menu|set_accelerator', { rid: alpha[0], kind: 'MenuItem', accelerator: 'CmdOrCtrl+Shift+J' });
  await e2e.invoke('plugin:menu|set_enabled', { rid: delta[0], kind: 'Icon', enabled: false });
  const disabled = await e2e.invoke('plugin:menu|is_enabled', { rid: delta[0], kind: 'Icon' });
  await e2e.invoke('plugin:menu|set_enabled', { rid: delta[0], kind: 'Icon', enabled: true });
  // macOS's Windows and Help menus: accepted for a submenu, nothing to show here.
  const nsapp = [await e2e.invoke('plugin:menu|set_as_windows_menu_for_nsapp', { rid: calls[0] }),
                 await e2e.invoke('plugin:menu|set_as_help_menu_for_nsapp', { rid: calls[0] })];
  await e2e.invoke('plugin:menu|set_as_window_menu', { rid: bar[0], window: null });
  return { placed: placed, removedAt: removedAt, gamma: gamma, found: found, delta: delta, missing: missing, shown: await texts(),
           disabled: disabled, enabled: await e2e.invoke('plugin:menu|is_enabled', { rid: delta[0], kind: 'Icon' }), nsapp: nsapp };
})()"""


class MenuPluginTest(EventsSessionTest):
    """The events build, with the accessibility bus so that menu items can be found to click."""

    session_bus = True

    def start(self):
        env = self.session.environment()
        del env["NO_AT_BRIDGE"]
        self.env = env
        super().start(env=env)
        self.listen("menu", MENU_EVENT, {"kind": "Any"})

    def extents(self, role, name, timeout=20.0):
        """The screen rectangle of the first showing accessible with `role` and `name`."""
        deadline = time.monotonic() + timeout
        while True:
            result = subprocess.run(["/usr/bin/python3", "-c", SHOWN_EXTENTS, role, name], env=self.env,
                                    capture_output=True, text=True, timeout=30)
            if result.returncode == 0:
                return json.loads(result.stdout)
            self.assertLess(time.monotonic(), deadline, f"{role} {name!r} never showed: {result.stderr}")
            time.sleep(0.3)

    def click(self, role, name):
        x, y, width, height = self.extents(role, name)
        self.session.x("xdotool", "mousemove", str(x + width // 2), str(y + height // 2))
        time.sleep(0.3)
        self.session.x("xdotool", "click", "1")
        return x, y, width, height

    def chosen(self, item_id):
        report = self.heard("menu", MENU_EVENT)
        self.session.fixture.reports.remove(report)
        self.assertEqual(report["payload"], {"id": item_id})
        return report

    def ok(self, kind, promise):
        result, error = self.attempt(kind, promise)
        self.assertIsNone(error, kind)
        return result

    def test_a_page_built_window_menu_answers_its_shortcut_and_clicks_and_tells_the_page(self):
        self.start()
        ids = self.ok("built", BUILD_WINDOW_MENU)

        # Its own shortcut, pressed as a real key.
        self.keys("ctrl+shift+k")
        self.chosen("start-call")

        # Clicked through the title bar's menu button, which now holds the page's menu.
        self.click("TOGGLE_BUTTON", "Main Menu")
        self.click("MENU", "Calls")
        self.click("CHECK_MENU_ITEM", "Mute")
        self.chosen("mute")
        self.assertTrue(self.ok("checked", f"e2e.invoke('plugin:menu|is_checked', {{ rid: {ids['mute']}, kind: 'Check' }})"))

        # The page turning the mark back shows in the menu without telling the page of a choice.
        self.ok("unchecked", f"e2e.invoke('plugin:menu|set_checked', {{ rid: {ids['mute']}, kind: 'Check', checked: false }})")
        self.settle()
        self.assertEqual(self.heard_so_far("menu"), [])
        self.assertFalse(self.ok("still unchecked", f"e2e.invoke('plugin:menu|is_checked', {{ rid: {ids['mute']}, kind: 'Check' }})"))

        # A disabled item's shortcut does nothing; enabled again, it works again.
        self.ok("disabled", f"e2e.invoke('plugin:menu|set_enabled', {{ rid: {ids['start']}, kind: 'MenuItem', enabled: false }})")
        self.keys("ctrl+shift+k")
        self.settle()
        self.assertEqual(self.heard_so_far("menu"), [])
        self.ok("enabled", f"e2e.invoke('plugin:menu|set_enabled', {{ rid: {ids['start']}, kind: 'MenuItem', enabled: true }})")
        self.keys("ctrl+shift+k")
        self.chosen("start-call")

        # A label changed by the page shows in the window's menu.
        self.ok("renamed", f"e2e.invoke('plugin:menu|set_text', {{ rid: {ids['leave']}, kind: 'MenuItem', text: 'Hang Up' }})")
        self.click("TOGGLE_BUTTON", "Main Menu")
        self.click("MENU", "Calls")
        self.click("MENU_ITEM", "Hang Up")
        self.chosen("leave-call")

        # The default menu is gone with its shortcuts: Ctrl+Q no longer quits.
        self.keys("ctrl+q")
        self.settle()
        self.assertTrue(self.running())

    def test_a_copy_of_the_default_menu_made_the_app_menu_acts_as_the_default_and_shows_the_pages_item(self):
        self.start()
        copy = self.ok("copied", COPY_DEFAULT_AS_APP_MENU)
        # The application menu's menus, as the window's own menu shows them.
        self.assertEqual(copy["kind"], "Menu")
        self.assertEqual(copy["titles"], ["Quorvel", "File", "Edit", "View", "Window", "Help"])
        self.assertEqual(copy["view"], ["Toggle Full Screen", "Start Call"])

        # The copy is the window's menu now: the page's item answers its shortcut and is there to
        # click beside the copied one.
        self.keys("ctrl+shift+k")
        self.chosen("start-call")
        self.click("TOGGLE_BUTTON", "Main Menu")
        self.click("MENU", "View")
        self.click("MENU_ITEM", "Start Call")
        self.chosen("start-call")

        # The copied items act as the default menu's do, clicked or by their shortcuts.
        def full_screen():
            return "_NET_WM_STATE_FULLSCREEN" in self.session.x("xprop", "-id", self.window, "_NET_WM_STATE")

        self.click("TOGGLE_BUTTON", "Main Menu")
        self.click("MENU", "View")
        self.click("MENU_ITEM", "Toggle Full Screen")
        eventually(lambda: self.assertTrue(full_screen()), 20)
        self.keys("F11")
        eventually(lambda: self.assertFalse(full_screen()), 20)
        self.settle()
        self.assertEqual(self.heard_so_far("menu"), [])
        self.keys("ctrl+q")
        self.assertEqual(self.session.wait_exit(), 0)

    def test_items_placed_taken_and_changed_by_the_page_show_so_in_the_window_menu(self):
        # Every command the catalogue grants the menu plugin is asked somewhere in this file.
        self.assertEqual(set(re.findall(r"plugin:menu\|(\w+)", Path(__file__).read_text())), granted("menu"))
        self.start()
        menu = self.ok("reshaped", RESHAPE_AND_SHOW)
        self.assertEqual(menu["placed"], ["Alpha", "Gamma", "Delta", "Beta"])
        self.assertEqual(menu["removedAt"], menu["gamma"])
        self.assertEqual(menu["found"], menu["delta"])
        self.assertIsNone(menu["missing"])
        self.assertEqual(menu["shown"], ["Alpha", "Delta"])
        self.assertEqual((menu["disabled"], menu["enabled"]), (False, True))
        self.assertEqual(menu["nsapp"], [None, None])

        # The old shortcut no longer acts, the new one does.
        self.keys("ctrl+shift+k")
        self.settle()
        self.assertEqual(self.heard_so_far("menu"), [])
        self.keys("ctrl+shift+j")
        self.chosen("alpha")
        # The icon item, moved up by the removals and its icon taken away, is there to click.
        self.click("TOGGLE_BUTTON", "Main Menu")
        self.click("MENU", "Calls")
        self.click("MENU_ITEM", "Delta")
        self.chosen("delta")

    def test_a_menu_pops_up_at_the_point_the_page_names(self):
        self.start()
        self.ok("popup", """(async () => {
          const item = await e2e.invoke('plugin:menu|new', { kind: 'MenuItem', options: { id: 'reply', text: 'Reply in Thread' } });
          const menu = await e2e.invoke('plugin:menu|new', { kind: 'Menu', options: { items: [item] } });
          return e2e.invoke('plugin:menu|popup', { rid: menu[0], kind: 'Menu', window: null, at: { x: 200, y: 150 } });
        })()""")
        x, y, width, height = self.click("MENU_ITEM", "Reply in Thread")
        content_x, content_y = self.session.content_origin(self.window)
        # The menu opens with its corner at the point, so its first item lies just below and right of it.
        self.assertGreaterEqual(x, content_x + 200 - 2)
        self.assertLess(x, content_x + 200 + 40)
        self.assertGreaterEqual(y, content_y + 150 - 2)
        self.assertLess(y, content_y + 150 + 40)
        self.chosen("reply")

    def test_hostile_menus_get_errors_and_the_window_keeps_working(self):
        self.start()
        errors = self.ok("hostile", """(async () => {
          const errors = {};
          const attempt = async (name, body) => {
            try { await body(); errors[name] = null; } catch (error) { errors[name] = String(error); }
          };
          const make = (kind, options) => e2e.invoke('plugin:menu|new', { kind: kind, options: options });
          const menu = await make('Menu', {});
          const submenu = await make('Submenu', { text: 'S' });
          await e2e.invoke('plugin:menu|append', { rid: menu[0], kind: 'Menu', items: [submenu] });
          const loose = await make('Submenu', { text: 'L' });
          await attempt('cycle', () => e2e.invoke('plugin:menu|append', { rid: loose[0], kind: 'Submenu', items: [loose] }));
          await attempt('menu inside', () => e2e.invoke('plugin:menu|append', { rid: submenu[0], kind: 'Submenu', items: [menu] }));
          await attempt('in two menus', () => e2e.invoke('plugin:menu|append', { rid: loose[0], kind: 'Submenu', items: [submenu] }));
          await attempt('unknown', () => e2e.invoke('plugin:menu|items', { rid: 987654, kind: 'Menu' }));
          await attempt('accelerator', () => make('MenuItem', { text: 'x', accelerator: 'Ctrl+Alt+Shift+Super+Nope' }));
          await attempt('label', () => make('MenuItem', { text: 'x'.repeat(100000) }));
          const many = [];
          for (let i = 0; i < 10000; ++i) many.push(submenu[0]);
          await attempt('many', () => e2e.invoke('plugin:menu|append', { rid: menu[0], kind: 'Menu', items: many }));
          await attempt('made too many', async () => { for (let i = 0; i < 10000; ++i) await make('MenuItem', { text: 'i' + i }); });
          return errors;
        })()""")
        self.assertIn("cannot be put inside itself", errors["cycle"])
        self.assertIn("cannot be put inside another menu", errors["menu inside"])
        self.assertIn("is already in", errors["in two menus"])
        self.assertEqual(errors["unknown"], "resource id 987654 not found")
        self.assertIn("unknown key", errors["accelerator"])
        self.assertIn("at most 1024 bytes", errors["label"])
        self.assertEqual(errors["many"], "a menu holds at most 1000 items")
        self.assertIn("too many open resources", errors["made too many"])
        # A reload gives the page's resources back, after which it can build again.
        self.run_script("location.reload()")
        self.session.fixture.wait_for(lambda r: r["kind"] == "loaded" and r is not self.loaded, what="the reload")
        self.ok("after", "e2e.invoke('plugin:menu|new', { kind: 'Menu', options: {} })")
        self.assertTrue(self.running())


if __name__ == "__main__":
    unittest.main()
