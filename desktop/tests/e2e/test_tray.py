"""Tray icons end to end: the starter page in the window "main" makes a menu and a tray icon; a
status notifier watcher run by the test on the private session bus (fake_status_notifier_watcher.py)
is told of the icon; the test reads the icon and its menu back over the bus as a desktop's status
area would, clicks the icon and its menu items, and the page hears of it. The remote page's refusal is
test_access_control.py's, for every command of the catalogue."""

import json
import os
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from catalogue import granted  # noqa: E402
from test_window_events import ANY, EventsSessionTest  # noqa: E402

ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
WATCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_status_notifier_watcher.py")
# A 2 × 1 icon: an opaque red pixel and a half-transparent blue one, as RGBA.
ICON_RGBA = [255, 0, 0, 255, 0, 0, 255, 128]

MAKE_MENU_AND_TRAY = """(async () => {
  const menu = await e2e.invoke('plugin:menu|new', { kind: 'Menu', options: { id: 'tray-menu' } });
  const open = await e2e.invoke('plugin:menu|new', { kind: 'MenuItem', options: { id: 'open', text: '&Open' } });
  const mute = await e2e.invoke('plugin:menu|new', { kind: 'Check', options: { id: 'mute', text: 'Mute' } });
  await e2e.invoke('plugin:menu|append', { rid: menu[0], kind: 'Menu', items: [open[0], mute[0]] });
  const tray = await e2e.invoke('plugin:tray|new', { options: {
    id: 'status', icon: { width: 2, height: 1, rgba: %s }, menu: menu, tooltip: 'Two unread', title: 'Quorvel' } });
  return { menu: menu, open: open, mute: mute, tray: tray };
})()""" % json.dumps(ICON_RGBA)


class TraySessionTest(EventsSessionTest):
    session_bus = True

    def start_watcher(self):
        """The desktop's status area: a watcher that records each registration."""
        self.record = os.path.join(self.session.home, "registrations.jsonl")
        open(self.record, "w").close()
        self.session._spawn([sys.executable, WATCHER, self.record], "watcher")
        deadline = time.monotonic() + 20
        while "ready" not in self.session.stdout_of("watcher"):
            self.assertLess(time.monotonic(), deadline, "the watcher did not take its name")
            time.sleep(0.05)

    def registrations(self):
        with open(self.record) as f:
            return [json.loads(line) for line in f if line.strip()]

    def registered_item(self, timeout=20.0):
        """The bus name of the first item registered with the watcher."""
        deadline = time.monotonic() + timeout
        while not self.registrations():
            self.assertLess(time.monotonic(), deadline, "no item registered with the watcher")
            time.sleep(0.05)
        first = self.registrations()[0]
        # An item registered by object path is the sender's.
        return first["sender"] if first["service"].startswith("/") else first["service"]

    def bus(self):
        if not hasattr(self, "_bus"):
            self._bus = Gio.DBusConnection.new_for_address_sync(
                self.session.bus_address,
                Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        return self._bus

    def call(self, name, path, interface, method, parameters=None, reply=None):
        result = self.bus().call_sync(name, path, interface, method, parameters,
                                      GLib.VariantType(reply) if reply else None, Gio.DBusCallFlags.NONE, 10000, None)
        return result.unpack() if result is not None else None

    def item_property(self, name, prop):
        return self.call(name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", (ITEM, prop)), "(v)")[0]

    def bus_names(self):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", None, "(as)")[0]

    def layout(self, name, menu_path):
        revision, root = self.call(name, menu_path, MENU, "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return revision, root

    def match_rules_installed(self):
        """Returns once the bus has the match rules of the test's signal subscriptions: a
        subscription sends its rule without waiting, and the bus reads a connection's messages in
        order, so a call answered after it means a signal sent from now on reaches the test."""
        self.bus_names()

    def wait_until(self, predicate, what, timeout=20.0):
        deadline = time.monotonic() + timeout
        while not predicate():
            self.assertLess(time.monotonic(), deadline, f"never saw {what}")
            # Signals subscribed on the test's connection are delivered from the default context.
            while GLib.MainContext.default().iteration(False):
                pass
            time.sleep(0.05)

    def invoke(self, kind, command, arguments):
        result, error = self.attempt(kind, f"e2e.invoke({json.dumps(command)}, {json.dumps(arguments)})")
        self.assertIsNone(error, f"{command}: {error}")
        self.invoked = getattr(self, "invoked", set()) | {command}
        return result

    def refused(self, kind, command, arguments):
        result, error = self.attempt(kind, f"e2e.invoke({json.dumps(command)}, {json.dumps(arguments)})")
        self.assertIsNotNone(error, f"{command} answered {result!r}")
        self.invoked = getattr(self, "invoked", set()) | {command}
        return error

    def tray_event(self, payload):
        """The tray event the page heard with exactly `payload`: each reaches the fixture in a
        report of its own, so events are told apart by what they say, not by when they came."""
        return self.session.fixture.wait_for(
            lambda r: r["kind"] == "heard" and r["listener"] == "tray" and r["payload"] == payload, what=f"the tray event {payload}")


class TrayIconTest(TraySessionTest):

    def test_the_icon_registers_shows_what_the_page_set_and_reports_clicks_and_menu_choices(self):
        self.start_watcher()
        self.start()
        self.listen("menu", "quorvel://menu-event", ANY)
        self.listen("tray", "quorvel://tray-icon-event", ANY)
        made, error = self.attempt("made", MAKE_MENU_AND_TRAY)
        self.assertIsNone(error)
        rid = made["tray"][0]
        self.assertEqual(made["tray"][1], "status")

        name = self.registered_item()
        self.assertTrue(name.startswith("org.kde.StatusNotifierItem-"), name)
        self.assertEqual(self.item_property(name, "Id"), "status")
        self.assertEqual(self.item_property(name, "Title"), "Quorvel")
        self.assertEqual(self.item_property(name, "Status"), "Active")
        self.assertEqual(self.item_property(name, "Category"), "ApplicationStatus")
        self.assertTrue(self.item_property(name, "ItemIsMenu"))
        tooltip = self.item_property(name, "ToolTip")
        self.assertEqual((tooltip[2], tooltip[3]), ("Two unread", ""))
        pixmaps = self.item_property(name, "IconPixmap")
        self.assertEqual(len(pixmaps), 1)
        width, height, argb = pixmaps[0]
        self.assertEqual((width, height), (2, 1))
        # ARGB, each pixel a 32-bit number in network byte order.
        self.assertEqual(list(argb), [255, 255, 0, 0, 128, 0, 0, 255])

        # The menu, as the status area reads it.
        menu_path = self.item_property(name, "Menu")
        revision, root = self.layout(name, menu_path)
        self.assertEqual(root[0], 0)
        entries = [child for child in root[2]]
        self.assertEqual([entry[1]["label"] for entry in entries], ["_Open", "Mute"])
        self.assertEqual(entries[1][1]["toggle-type"], "checkmark")
        self.assertEqual(entries[1][1]["toggle-state"], 0)
        open_id, mute_id = entries[0][0], entries[1][0]

        # Choosing items: the page hears the menu event, and the check item turns over.
        for item in (open_id, mute_id):
            self.call(name, menu_path, MENU, "Event", GLib.Variant("(isvu)", (item, "clicked", GLib.Variant("i", 0), 0)))
        # Each event reaches the fixture in a report of its own, so they may arrive in either order.
        for chosen in ("open", "mute"):
            self.session.fixture.wait_for(lambda r: r["kind"] == "heard" and r["listener"] == "menu" and r["payload"] == {"id": chosen},
                                          what=f"the menu event of {chosen!r}")
        self.assertIs(self.invoke("checked", "plugin:menu|is_checked", {"rid": made["mute"][0], "kind": "Check"}), True)
        self.wait_until(lambda: self.layout(name, menu_path)[1][2][1][1]["toggle-state"] == 1, "the check mark in the layout")
        self.assertGreater(self.layout(name, menu_path)[0], revision)

        # A change the page makes to the menu is announced and read back live.
        updates = []
        subscription = self.bus().signal_subscribe(None, MENU, "LayoutUpdated", menu_path, None, Gio.DBusSignalFlags.NONE,
                                                   lambda *args: updates.append(args[5].unpack()))
        self.match_rules_installed()
        self.invoke("renamed", "plugin:menu|set_text", {"rid": made["open"][0], "kind": "MenuItem", "text": "Open &chat"})
        self.wait_until(lambda: updates, "LayoutUpdated after the page renamed an item")
        self.assertEqual(self.layout(name, menu_path)[1][2][0][1]["label"], "Open _chat")
        self.bus().signal_unsubscribe(subscription)

        # Clicks and scrolls on the icon reach the page as tray events: the primary button is the
        # left one, the secondary the middle one, the context menu's the right one. Every call is
        # answered on the bus, with nothing, before the page hears of it.
        clicks = [("Activate", (10, 20), "Left"), ("SecondaryActivate", (-5, 7), "Middle"), ("ContextMenu", (300, 0), "Right")]
        for method, (x, y), _ in clicks:
            self.assertEqual(self.call(name, "/StatusNotifierItem", ITEM, method, GLib.Variant("(ii)", (x, y)), "()"), ())
        scrolls = [(3, "vertical", "vertical"), (-120, "Horizontal", "horizontal")]
        for delta, orientation, _ in scrolls:
            self.assertEqual(self.call(name, "/StatusNotifierItem", ITEM, "Scroll", GLib.Variant("(is)", (delta, orientation)), "()"), ())
        expected = [{"id": "status", "rid": rid, "type": "Click", "button": button, "buttonState": "Up", "position": {"x": x, "y": y}}
                    for _, (x, y), button in clicks]
        expected += [{"id": "status", "rid": rid, "type": "Scroll", "delta": delta, "orientation": seen} for delta, _, seen in scrolls]
        for payload in expected:
            self.tray_event(payload)
        self.settle()
        self.assertEqual(len(self.heard_so_far("tray")), len(expected))

        # What the page changes, the status area reads, and is told of by the item's own signal.
        # Signals of one connection arrive in the order they were sent, so the list of them says
        # also that nothing was announced for what shows nowhere.
        signals = []
        item_signals = self.bus().signal_subscribe(
            None, ITEM, None, "/StatusNotifierItem", None, Gio.DBusSignalFlags.NONE,
            lambda _bus, _sender, _path, _interface, signal, parameters: signals.append([signal, *parameters.unpack()]))
        self.match_rules_installed()
        announced = []

        def announces(kind, command, arguments, *signal):
            self.invoke(kind, "plugin:tray|" + command, dict(arguments, rid=rid))
            announced.append(list(signal))
            self.wait_until(lambda: len(signals) >= len(announced), f"{signal[0]} after {command}")
            self.assertEqual(signals, announced)

        announces("hidden", "set_visible", {"visible": False}, "NewStatus", "Passive")
        self.assertEqual(self.item_property(name, "Status"), "Passive")
        announces("titled", "set_title", {"title": "Quorvel — 3"}, "NewTitle")
        self.assertEqual(self.item_property(name, "Title"), "Quorvel — 3")
        announces("tooltip", "set_tooltip", {"tooltip": "Three unread"}, "NewToolTip")
        tooltip = self.item_property(name, "ToolTip")
        self.assertEqual((tooltip[2], tooltip[3]), ("Three unread", ""))
        # Accepted and kept, with nothing to show: no signal comes before the next one's.
        self.assertIsNone(self.invoke("template", "plugin:tray|set_icon_as_template", {"rid": rid, "asTemplate": True}))
        self.assertIsNone(self.invoke("temp dir", "plugin:tray|set_temp_dir_path", {"rid": rid, "path": self.session.home}))
        self.assertEqual(self.refused("relative temp dir", "plugin:tray|set_temp_dir_path", {"rid": rid, "path": "tmp"}),
                         "a tray icon's temporary directory path must be absolute")
        announces("no icon", "set_icon", {"icon": None}, "NewIcon")
        self.assertEqual(self.item_property(name, "IconPixmap"), [])
        announces("icon", "set_icon", {"icon": {"width": 1, "height": 1, "rgba": [0, 255, 0, 255]}}, "NewIcon")
        self.assertEqual([list(p[2]) for p in self.item_property(name, "IconPixmap")], [[255, 0, 255, 0]])
        self.invoke("left click", "plugin:tray|set_show_menu_on_left_click", {"rid": rid, "onLeft": False})
        self.assertFalse(self.item_property(name, "ItemIsMenu"))
        announces("shown", "set_visible", {"visible": True}, "NewStatus", "Active")
        self.assertEqual(self.item_property(name, "Status"), "Active")
        self.bus().signal_unsubscribe(item_signals)

        # Without its menu the icon's layout is empty and a left click no longer opens a menu.
        self.invoke("menu back", "plugin:tray|set_show_menu_on_left_click", {"rid": rid, "onLeft": True})
        self.assertTrue(self.item_property(name, "ItemIsMenu"))
        self.invoke("no menu", "plugin:tray|set_menu", {"rid": rid, "menu": None})
        self.assertFalse(self.item_property(name, "ItemIsMenu"))
        self.assertEqual(self.layout(name, menu_path)[1][2], [])
        self.assertEqual(self.invoke("by id", "plugin:tray|get_by_id", {"id": "status"}), rid)

        # Removed, the icon leaves the bus, and the watcher with it.
        self.invoke("removed", "plugin:tray|remove_by_id", {"id": "status"})
        self.wait_until(lambda: name not in self.bus_names(), "the icon's name leave the bus")
        self.assertIsNone(self.invoke("gone", "plugin:tray|get_by_id", {"id": "status"}))
        # Every command the catalogue grants the tray plugin was asked here ("new" by the page).
        self.assertEqual({c.split("|")[1] for c in self.invoked if c.startswith("plugin:tray|")} | {"new"}, granted("tray"))

    def test_an_icon_made_before_the_watcher_appears_registers_when_it_does_and_goes_with_its_page(self):
        self.start()
        made, error = self.attempt("made", MAKE_MENU_AND_TRAY)
        self.assertIsNone(error)
        self.wait_until(lambda: any(n.startswith("org.kde.StatusNotifierItem-") for n in self.bus_names()), "the icon on the bus")
        self.start_watcher()
        name = self.registered_item()
        self.assertEqual(self.item_property(name, "Title"), "Quorvel")
        # A second icon registers with the watcher that is there.
        second, error = self.attempt("second", "e2e.invoke('plugin:tray|new', { options: { id: 'second', title: 'Two' } })")
        self.assertIsNone(error)
        self.wait_until(lambda: len(self.registrations()) == 2, "the second registration")
        # The page is replaced: the icons it made go from the bus.
        self.run_script("location.reload()")
        self.wait_until(lambda: not any(n.startswith("org.kde.StatusNotifierItem-") for n in self.bus_names()),
                        "the icons leave the bus with their page")


MAKE_PREDEFINED_TRAY = """(async () => {
  const menu = await e2e.invoke('plugin:menu|new', { kind: 'Menu', options: {} });
  const items = [];
  for (const item of [{ About: { name: 'Quorvel' } }, 'Copy', 'Quit'])
    items.push((await e2e.invoke('plugin:menu|new', { kind: 'Predefined', options: { item: item } }))[0]);
  await e2e.invoke('plugin:menu|append', { rid: menu[0], kind: 'Menu', items: items });
  return await e2e.invoke('plugin:tray|new', { options: { id: 'status', menu: menu } });
})()"""


class PredefinedItemsTest(TraySessionTest):

    def about_windows(self):
        return self.session.x("xdotool", "search", "--onlyvisible", "--name", "^About Quorvel$", check=False).split()

    def test_about_and_quit_act_from_the_tray_and_the_editing_items_stay_disabled(self):
        self.start_watcher()
        self.start()
        _, error = self.attempt("made", MAKE_PREDEFINED_TRAY)
        self.assertIsNone(error)
        name = self.registered_item()
        menu_path = self.item_property(name, "Menu")
        entries = {entry[1]["label"]: entry for entry in self.layout(name, menu_path)[1][2]}
        self.assertEqual(list(entries), ["About Quorvel", "_Copy", "Quit Quorvel"])
        self.assertEqual([entries[label][1].get("enabled", True) for label in entries], [True, False, True])

        def choose(label):
            self.call(name, menu_path, MENU, "Event", GLib.Variant("(isvu)", (entries[label][0], "clicked", GLib.Variant("i", 0), 0)))

        # Copy does nothing; About shows the About window, once however often it is chosen.
        choose("_Copy")
        self.assertEqual(self.about_windows(), [])
        choose("About Quorvel")
        self.wait_until(self.about_windows, "the About window")
        choose("About Quorvel")
        self.settle()
        self.assertEqual(len(self.about_windows()), 1)
        self.assertTrue(self.running())

        # Quit ends the application as the window's own Quit does: at once, with status 0.
        choose("Quit Quorvel")
        self.assertEqual(self.session.wait_exit(), 0)
        self.assertEqual(self.session.stdout_of().splitlines(), ["run event: ready", "run event: exit"])


class NoSessionBusTest(TraySessionTest):
    session_bus = False

    def test_without_a_session_bus_icons_are_made_and_changed_and_show_nowhere(self):
        self.start()
        made, error = self.attempt("made", MAKE_MENU_AND_TRAY)
        self.assertIsNone(error)
        rid = made["tray"][0]
        for command, arguments in (("set_title", {"title": "T"}), ("set_visible", {"visible": False}),
                                   ("set_menu", {"menu": None})):
            self.assertIsNone(self.invoke(command, "plugin:tray|" + command, dict(arguments, rid=rid)))
        self.assertEqual(self.invoke("by id", "plugin:tray|get_by_id", {"id": "status"}), rid)
        self.assertTrue(self.running())


if __name__ == "__main__":
    import unittest
    unittest.main()
