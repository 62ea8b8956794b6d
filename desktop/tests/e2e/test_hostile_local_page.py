"""What a hostile local page can make the UI process hold or show through the plugins it may call:
menu items with icons built and closed in rounds, pop-up menus by the thousand, listeners with
huge labels. Its memory stays bounded, its errors are clear, and the user keeps the window. The
events build on the starter page, driven by scripts evaluated in it."""

import time
import unittest

from harness import eventually, resident_set_kb
from test_window_events import EventsSessionTest

ICON_BYTES = 256 * 256 * 4


class HostileLocalPageTest(EventsSessionTest):

    def ok(self, kind, promise, timeout=60.0):
        self.run_script(f"e2e.attempt({kind!r}, () => {promise});")
        report = self.session.fixture.wait_for(lambda r: r["kind"] == kind, timeout=timeout, what=kind)
        self.assertNotIn("error", report, kind)
        return report["ok"]

    def resident_set_kb(self):
        return resident_set_kb(self.session.app.pid)


# One round: a menu, ITEMS icon items in it, each given the image's pixels as its icon (a copy of
# 256 KiB), then every item closed by its id. The menu itself stays, as a page's menu would.
ICON_ROUND = """(async () => {
  const invoke = e2e.invoke;
  const menu = await invoke('plugin:menu|new', { kind: 'Menu', options: {} });
  const items = await Promise.all(Array.from({ length: ITEMS },
    (_, i) => invoke('plugin:menu|new', { kind: 'Icon', options: { text: 'item ' + i } })));
  await invoke('plugin:menu|append', { rid: menu[0], kind: 'Menu', items: items });
  const failures = [];
  const settle = (promise) => promise.then(() => null, (error) => failures.push(String(error)));
  await Promise.all(items.map((item) => settle(invoke('plugin:menu|set_icon', { rid: item[0], kind: 'Icon', icon: IMAGE }))));
  await Promise.all(items.map((item) => settle(invoke('plugin:resources|close', { rid: item[0] }))));
  const left = await invoke('plugin:menu|items', { rid: menu[0], kind: 'Menu' });
  return { failures: failures.slice(0, 3), failed: failures.length, left: left.length };
})()"""


class MenuIconRoundsTest(HostileLocalPageTest):

    ROUNDS = 4
    ITEMS = 1000
    # Each round holds ITEMS icons (250 MiB) until its items are closed. Kept in their menus, the
    # closed items held that much more per round (over a gigabyte after four: 423, 680, 938 and
    # 1,195 MB). What the allocator keeps of a round's freed blocks differs from round to round (up
    # to a round's worth was seen), so the later rounds are compared among themselves, with room
    # for one round's retention and a half: kept items climb by two rounds over those three.
    LATER_ROUNDS_GROWTH_LIMIT_KB = 3 * ITEMS * ICON_BYTES // 2 // 1024

    def test_rounds_of_items_with_icons_closed_by_id_leave_memory_where_the_first_round_left_it(self):
        self.start()
        image = self.ok("image", f"e2e.invoke('plugin:image|new', {{ rgba: new Uint8Array({ICON_BYTES}).fill(90),"
                                 " width: 256, height: 256 })")
        before = self.resident_set_kb()
        after_round = []
        for round_number in range(self.ROUNDS):
            script = ICON_ROUND.replace("ITEMS", str(self.ITEMS)).replace("IMAGE", str(image))
            result = self.ok(f"round-{round_number}", script, timeout=90)
            # Every icon was given and every item closed: the bound holds without refusing a page
            # that gives back what it made.
            self.assertEqual(result, {"failures": [], "failed": 0, "left": 0})
            after_round.append(self.resident_set_kb())
        with open(f"/proc/{self.session.app.pid}/status") as f:
            peak = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
        print(f"UI process memory (VmRSS) before: {before} kB, after each round: {after_round} kB, peak (VmHWM): {peak} kB")
        later = after_round[1:]
        self.assertLess(max(later) - min(later), self.LATER_ROUNDS_GROWTH_LIMIT_KB)
        self.assertTrue(self.running())


class PopUpFloodTest(HostileLocalPageTest):

    POPUPS = 2000

    def open_popups(self):
        """How many pop-up menus of the application are mapped now."""
        shown = self.session.x("xdotool", "search", "--onlyvisible", "--pid", str(self.session.app.pid), check=False).split()
        return sum("_NET_WM_WINDOW_TYPE_POPUP_MENU" in self.session.x("xprop", "-id", window, "_NET_WM_WINDOW_TYPE", check=False)
                   for window in shown)

    def test_two_thousand_popups_leave_one_and_ctrl_q_still_quits(self):
        self.start()
        shown = self.ok("popups", f"""(async () => {{
          const item = await e2e.invoke('plugin:menu|new', {{ kind: 'MenuItem', options: {{ text: 'Reply' }} }});
          const menu = await e2e.invoke('plugin:menu|new', {{ kind: 'Menu', options: {{ items: [item] }} }});
          let shown = 0;
          for (let i = 0; i < {self.POPUPS}; ++i) {{
            await e2e.invoke('plugin:menu|popup', {{ rid: menu[0], kind: 'Menu', window: null, at: {{ x: 100 + i % 50, y: 100 }} }});
            ++shown;
          }}
          return shown;
        }})()""", timeout=90)
        self.assertEqual(shown, self.POPUPS)
        # Each new pop-up closed the one before.
        eventually(lambda: self.assertEqual(self.open_popups(), 1))
        pressed = time.monotonic()
        self.keys("ctrl+q")
        self.assertEqual(self.session.wait_exit(timeout=20), 0)
        print(f"Ctrl+Q after {self.POPUPS} pop-ups ended the process in {time.monotonic() - pressed:.2f} s")


class HugeLabelListenTest(HostileLocalPageTest):

    LISTENS = 1500
    LABEL = 600000
    GROWTH_LIMIT_KB = 64 * 1024

    def test_listens_with_huge_labels_or_names_are_refused_and_memory_stays_flat(self):
        self.start()
        # One of each first, so that what the bridge keeps for its first large messages is counted
        # in the starting figure.
        probe = """(async () => {
          const errors = [];
          const refuse = (promise) => promise.then(() => errors.push(null), (error) => errors.push(String(error)));
          for (let i = 0; i < COUNT; ++i)
            await refuse(e2e.invoke('plugin:event|listen', { event: 'e2e-flood',
              target: { kind: 'Window', label: 'w'.repeat(LABEL) }, handler: 1 }));
          return { errors: [...new Set(errors)], count: errors.length };
        })()"""
        warm = self.ok("warm", probe.replace("COUNT", "20").replace("LABEL", str(self.LABEL)))
        before = self.resident_set_kb()
        flood = self.ok("flood", probe.replace("COUNT", str(self.LISTENS)).replace("LABEL", str(self.LABEL)), timeout=110)
        after = self.resident_set_kb()
        print(f"UI process memory (VmRSS) before {self.LISTENS} listens with {self.LABEL}-character labels: {before} kB, "
              f"after: {after} kB, growth {after - before} kB")
        refusal = "invalid args `target` for command `listen`: label must be at most 1024 bytes long"
        self.assertEqual(warm, {"errors": [refusal], "count": 20})
        self.assertEqual(flood, {"errors": [refusal], "count": self.LISTENS})
        self.assertLess(after - before, self.GROWTH_LIMIT_KB)

        # A name past the bound gets its own text; names and labels of any real length still work.
        name = self.ok("name", f"e2e.listen('e'.repeat({self.LABEL}), {{ kind: 'Any' }}, () => {{}})"
                               ".then(() => 'listened', (error) => String(error))")
        self.assertEqual(name, "invalid args `event` for command `listen`: Event name must be at most 1024 bytes long.")
        self.listen("long", "e" * 1024, {"kind": "Window", "label": "main"})
        self.emit("e" * 1024, {"n": 1})
        self.assertEqual(self.heard("long")["payload"], {"n": 1})


if __name__ == "__main__":
    unittest.main()
