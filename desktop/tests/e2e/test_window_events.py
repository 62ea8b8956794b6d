"""Events between pages and the shell, end to end: the starter page in the window "main" listens
and emits through the event plugin (with the small page library of events_probe.js), real input
from xdotool and the window manager changes the window, and the remote fixture page is refused."""

import json
import os
import signal
import subprocess
import time
import unittest

from harness import SCREEN, SessionTest, SharedSessionTest, page, process_alive

NAME_TEXT = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."
WINDOW_MAIN = {"kind": "Window", "label": "main"}
ANY = {"kind": "Any"}


def invalid_event_name(command):
    return f"invalid args `event` for command `{command}`: {NAME_TEXT}"


class EventsSessionTest(SessionTest):
    """The events build on the starter page, driven by scripts written to its standard input."""

    def start(self, env=None):
        self.session.launch(os.environ["QUORVEL_E2E_EVENTS_BIN"], env=env, stdin=subprocess.PIPE)
        self.loaded = self.session.fixture.wait_for(lambda r: r["kind"] == "loaded", what="the starter page")
        self.window = self.session.main_window()
        self.session.x("xdotool", "windowactivate", "--sync", self.window, check=False)

    def run_script(self, script):
        self.session.app.stdin.write((json.dumps({"eval": script}) + "\n").encode())
        self.session.app.stdin.flush()

    def attempt(self, kind, promise):
        """Evaluates the expression `promise` in the page; returns what it resolved to or the error."""
        self.run_script(f"e2e.attempt({json.dumps(kind)}, () => {promise});")
        report = self.session.fixture.wait_for(lambda r: r["kind"] == kind, what=kind)
        return report.get("ok"), report.get("error")

    def listen(self, name, event, target, handler=None):
        """Listens to `event` for `target`; each delivery is reported as kind "heard" with the
        listener's `name`, the event's `id`, `event` and `payload`. Returns the event identifier."""
        handler = handler or (f"d => e2e.report('heard', {{ listener: {json.dumps(name)}, id: d.id, event: d.event,"
                              f" payload: d.payload }})")
        identifier, error = self.attempt(f"listen-{name}",
                                         f"e2e.listen({json.dumps(event)}, {json.dumps(target)}, {handler})")
        self.assertIsNone(error)
        return identifier

    def emit(self, event, payload=None, command="emit", target=None):
        arguments = {"event": event, "payload": payload}
        if target is not None:
            arguments["target"] = target
        result, error = self.attempt(f"emit-{time.monotonic_ns()}",
                                     f"e2e.invoke('plugin:event|{command}', {json.dumps(arguments)})")
        self.assertIsNone(error)
        self.assertIsNone(result)

    def heard(self, listener=None, event=None, timeout=20.0):
        return self.session.fixture.wait_for(
            lambda r: r["kind"] == "heard" and (listener is None or r["listener"] == listener)
            and (event is None or r["event"] == event), timeout=timeout, what=f"{listener} hearing {event}")

    def heard_so_far(self, listener=None):
        return [r for r in self.session.fixture.reports_of("heard") if listener is None or r["listener"] == listener]

    def settle(self):
        """A round trip through the page: what it was told before has been reported by now."""
        self.attempt(f"settled-{time.monotonic_ns()}", "new Promise(r => setTimeout(() => r(true), 300))")

    def keys(self, *keys):
        for key in keys:
            self.session.x("xdotool", "key", "--clearmodifiers", key)

    def running(self):
        return self.session.app.poll() is None


class SharedEventsSessionTest(EventsSessionTest, SharedSessionTest):
    """Event tests on one application: between tests the starter page is reloaded, which leaves
    no listener of the earlier page behind."""

    def restart_page(self):
        fixture = self.session.fixture
        fixture.forget()
        self.run_script("location.reload();")
        self._reloaded = fixture.wait_for(lambda r: r["kind"] == "loaded", what="the starter page reloaded")
        fixture.forget()

    def start(self, env=None):
        if not self.app_started():
            super().start(env)
            return
        self.loaded = self._reloaded
        self.window = self.session.main_window()
        self.session.x("xdotool", "windowactivate", "--sync", self.window, check=False)


class ListenAndEmitTest(SharedEventsSessionTest):

    def test_two_listeners_of_one_page_get_one_delivery_naming_both(self):
        self.start()
        # Both listeners keep the object they were called with; the second compares it with the
        # first one's, and each reads `id` while it runs.
        first = self.listen("first", "e2e-ping", ANY,
                            "d => { window.firstCall = d; e2e.report('heard', { listener: 'first', id: d.id, payload: d.payload }); }")
        second = self.listen("second", "e2e-ping", ANY,
                             "d => e2e.report('heard', { listener: 'second', id: d.id, sameObject: d === window.firstCall })")
        self.assertNotEqual(first, second)
        self.emit("e2e-ping", {"n": 1})
        self.assertEqual(self.heard("first")["id"], first)
        self.assertEqual(self.heard("first")["payload"], {"n": 1})
        heard_second = self.heard("second")
        self.assertEqual(heard_second["id"], second)
        self.assertTrue(heard_second["sameObject"], "both listeners were called by one delivery")

    def test_an_emission_from_a_worker_thread_reaches_the_page(self):
        self.start()
        self.listen("page", "from-worker", ANY)
        self.session.app.stdin.write((json.dumps({"emitFromWorker": {"event": "from-worker", "payload": [1, "two"]}}) + "\n").encode())
        self.session.app.stdin.flush()
        self.assertEqual(self.heard("page")["payload"], [1, "two"])

    def test_unlisten_stops_delivery(self):
        self.start()
        kept = self.listen("kept", "e2e-ping", ANY)
        both_sides = self.listen("both-sides", "e2e-ping", ANY)
        native_only = self.listen("native-only", "e2e-ping", ANY)
        _, error = self.attempt("unlisten-both", f"e2e.unlisten('e2e-ping', {both_sides})")
        self.assertIsNone(error)
        # Without the page's own clean-up: the page would still call this one if it were told.
        _, error = self.attempt("unlisten-native",
                                f"e2e.invoke('plugin:event|unlisten', {{ event: 'e2e-ping', eventId: {native_only} }})")
        self.assertIsNone(error)
        self.emit("e2e-ping", "after")
        self.assertEqual(self.heard("kept")["id"], kept)
        self.settle()
        self.assertEqual([r["listener"] for r in self.heard_so_far()], ["kept"])

    def test_payloads_of_any_content_arrive_intact_and_oversized_ones_are_refused(self):
        self.start()
        tricky = {"text": "line\u2028separator\u2029paragraph ' \" \\ \\' </script><!-- @@PAYLOAD@@ ${x}",
                  "nested": [None, True, 1.5, -2, {"ü": "\u0000\u001f"}], "empty": ""}
        self.listen("tricky", "e2e-tricky", ANY)
        self.emit("e2e-tricky", tricky)
        self.assertEqual(self.heard("tricky")["payload"], tricky)

        def text_of(length):
            return f"'x'.repeat({length}) + '\\u2028\\'\"\\\\'"

        def listen_for_length(name, event, length):
            self.listen(name, event, ANY,
                        f"d => e2e.report('heard', {{ listener: {json.dumps(name)}, intact: d.payload.text === {text_of(length)},"
                        f" length: d.payload.text.length }})")

        # A page's invocation is bounded (1 MiB): a payload just under the bound arrives intact,
        # one of ten megabytes is refused with the bound's text and reaches no one.
        near_limit = 1024 * 1024 - 1024
        listen_for_length("near-limit", "e2e-near-limit", near_limit)
        _, error = self.attempt("emit-near-limit",
                                f"e2e.invoke('plugin:event|emit', {{ event: 'e2e-near-limit', payload: {{ text: {text_of(near_limit)} }} }})")
        self.assertIsNone(error)
        heard = self.heard("near-limit", timeout=60)
        self.assertEqual(heard["length"], near_limit + 4)
        self.assertTrue(heard["intact"])

        ten_megabytes = 10 * 1024 * 1024
        listen_for_length("from-page", "e2e-big", ten_megabytes)
        _, error = self.attempt("emit-big",
                                f"e2e.invoke('plugin:event|emit', {{ event: 'e2e-big', payload: {{ text: {text_of(ten_megabytes)} }} }})")
        self.assertEqual(error, "the request body is larger than the limit of 1048576 bytes")
        self.settle()
        self.assertEqual(self.heard_so_far("from-page"), [])

        # Native code is not bounded so: ten megabytes emitted from a worker thread reach the page
        # intact in one delivery script.
        text = "x" * ten_megabytes + "\u2028'\"\\"
        self.session.app.stdin.write((json.dumps({"emitFromWorker": {"event": "e2e-big", "payload": {"text": text}}}) + "\n").encode())
        self.session.app.stdin.flush()
        heard = self.heard("from-page", timeout=60)
        self.assertEqual(heard["length"], ten_megabytes + 4)
        self.assertTrue(heard["intact"])

    def test_event_names_are_checked_by_every_command(self):
        self.start()
        for name in ("a-b/c:d_e", "événement_名前", "", "quorvel://custom"):
            self.assertIsInstance(self.listen(f"name-{name}", name, ANY), int)
        calls = {
            "listen": "{ event: 'my event', target: { kind: 'Any' }, handler: 1 }",
            "unlisten": "{ event: 'my event', eventId: 0 }",
            "emit": "{ event: 'my event' }",
            "emit_to": "{ target: { kind: 'Any' }, event: 'my event' }",
        }
        for command, arguments in calls.items():
            _, error = self.attempt(f"bad-name-{command}", f"e2e.invoke('plugin:event|{command}', {arguments})")
            self.assertEqual(error, invalid_event_name(command))
        _, error = self.attempt("bad-target", "e2e.invoke('plugin:event|listen', { event: 'e', target: { kind: 'Window' }, handler: 1 })")
        self.assertEqual(error, "invalid args `target` for command `listen`: missing field `label`")

    def test_emit_to_reaches_the_listeners_its_target_selects(self):
        self.start()
        listeners = {
            "Any": ANY,
            "AnyLabel main": {"kind": "AnyLabel", "label": "main"},
            "App": {"kind": "App"},
            "Window main": WINDOW_MAIN,
            "Webview main": {"kind": "Webview", "label": "main"},
            "WebviewWindow main": {"kind": "WebviewWindow", "label": "main"},
            "Window other": {"kind": "Window", "label": "other"},
        }
        for name, target in listeners.items():
            self.listen(name, "routed", target, f"d => e2e.report('heard', {{ listener: {json.dumps(name)}, round: d.payload }})")
        rounds = [
            ("emit", None, ["Any", "AnyLabel main", "App", "Window main", "Webview main", "WebviewWindow main", "Window other"]),
            ("emit_to", {"kind": "AnyLabel", "label": "main"},
             ["Any", "AnyLabel main", "Window main", "Webview main", "WebviewWindow main"]),
            ("emit_to", {"kind": "App"}, ["Any", "App"]),
            ("emit_to", WINDOW_MAIN, ["Any", "AnyLabel main", "Window main"]),
            ("emit_to", {"kind": "Webview", "label": "main"}, ["Any", "AnyLabel main", "Webview main"]),
            ("emit_to", {"kind": "WebviewWindow", "label": "main"}, ["Any", "AnyLabel main", "WebviewWindow main"]),
            ("emit_to", {"kind": "Window", "label": "nobody"}, ["Any"]),
        ]
        for number, (command, target, expected) in enumerate(rounds):
            self.emit("routed", number, command=command, target=target)
            self.settle()
            reached = sorted(r["listener"] for r in self.heard_so_far() if r["round"] == number)
            self.assertEqual(reached, sorted(expected), f"{command} {target}")


class WindowEventsTest(EventsSessionTest):

    def inner_size(self):
        size, _ = self.attempt(f"size-{time.monotonic_ns()}",
                               "Promise.resolve([innerWidth * devicePixelRatio, innerHeight * devicePixelRatio])")
        return size

    def check_resize_in_physical_pixels(self, env=None):
        self.start(env)
        self.listen("resize", "quorvel://resize", WINDOW_MAIN)
        self.session.x("xdotool", "windowsize", "--sync", self.window, "1000", "700")

        def settled(report):
            return report["kind"] == "heard" and report["listener"] == "resize" \
                and [report["payload"]["width"], report["payload"]["height"]] == self.inner_size()
        deadline = time.monotonic() + 20
        while True:
            heard = [r for r in self.heard_so_far("resize") if settled(r)]
            if heard:
                break
            self.assertLess(time.monotonic(), deadline, f"no resize matched the page's size: {self.heard_so_far('resize')}")
            time.sleep(0.3)
        self.assertNotEqual(heard[-1]["payload"]["width"], self.loaded["innerWidth"] * self.loaded["devicePixelRatio"])
        return heard[-1]["payload"]

    def test_a_resize_reports_the_new_inner_size_in_physical_pixels(self):
        payload = self.check_resize_in_physical_pixels()
        self.assertLess(payload["width"], 1330)

    def test_at_scale_two_the_size_is_twice_the_page_size(self):
        env = self.session.environment()
        env["GDK_SCALE"] = "2"
        payload = self.check_resize_in_physical_pixels(env)
        self.assertEqual(self.loaded["devicePixelRatio"], 2)
        self.assertEqual(payload["width"] % 2, 0)

    def test_a_move_reports_the_new_position(self):
        self.start()
        self.listen("move", "quorvel://move", WINDOW_MAIN)
        self.session.x("xdotool", "windowmove", "--sync", self.window, "100", "120")
        moved = self.session.fixture.wait_for(
            lambda r: r["kind"] == "heard" and r["listener"] == "move" and r["payload"] == {"x": 100, "y": 120},
            what="a move to 100, 120")
        x, y, _, _ = self.session.window_geometry(self.window)
        self.assertEqual((moved["payload"]["x"], moved["payload"]["y"]), (x, y))

    def test_blur_when_another_window_takes_the_focus_and_focus_when_it_comes_back(self):
        self.start()
        self.listen("focus", "quorvel://focus", WINDOW_MAIN)
        self.listen("blur", "quorvel://blur", WINDOW_MAIN)
        self.session._spawn(["xmessage", "-name", "other", "another window"], "xmessage")
        other = self.session.x("xdotool", "search", "--sync", "--onlyvisible", "--classname", "other").split()[0]
        self.session.x("xdotool", "windowactivate", "--sync", other)
        self.assertIsNone(self.heard("blur")["payload"])
        self.session.x("xdotool", "windowactivate", "--sync", self.window)
        self.assertIsNone(self.heard("focus")["payload"])


class DragEventsTest(EventsSessionTest):
    """Files dragged from another X client: the shell's drag handling becomes the four drag events,
    which reach listeners of any target labelled "main"."""

    def drag_source(self, paths):
        """Starts the drag-source window offering `paths`; returns the screen point at its centre."""
        self.session._spawn([os.environ["QUORVEL_DRAG_SOURCE_BIN"], *paths], "drag-source")
        source = self.session.x("xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quorvel drag source$").split()[0]
        x, y, width, height = self.session.window_geometry(source)
        return x + width // 2, y + height // 2

    def source_said(self, line):
        """A drag condition: the drag source has printed `line` once more than it had when the
        condition was made."""
        def said():
            return self.session.stdout_of("drag-source").splitlines().count(line)
        before = said()
        return lambda: said() > before

    def drag(self, points):
        """Presses the button at the first point, on the drag source, moves through the others and
        releases it. The press and the first move, which starts the drag, are awaited in the
        source's output; every later point comes with a condition, (point, condition), polled
        before the next move (or the release): what the page must have heard with the pointer
        there."""
        press, begin, *moves = points
        steps = [(press, self.source_said("pressed")), (begin, self.source_said("drag-begin")), *moves]
        self.session.x("xdotool", "mousemove", *map(str, steps[0][0]), "mousedown", "1")
        self.until(steps[0][1], f"the press at {steps[0][0]}")
        for point, condition in steps[1:]:
            self.session.x("xdotool", "mousemove", *map(str, point))
            self.until(condition, f"the pointer at {point}")
        self.session.x("xdotool", "mouseup", "1")

    def until(self, condition, what):
        deadline = time.monotonic() + 20
        while not condition():
            self.assertLess(time.monotonic(), deadline, f"nothing came of {what}; heard: {self.heard_so_far()}")
            time.sleep(0.05)

    def listen_numbered(self, name, event, target):
        """Listens as listen() does, with each delivery to any listener numbered in the order the
        page heard it ("seq", from 1)."""
        return self.listen(name, event, target, handler=(
            f"d => e2e.report('heard', {{ listener: {json.dumps(name)}, id: d.id, event: d.event, payload: d.payload,"
            f" seq: (globalThis.heardCount = (globalThis.heardCount || 0) + 1) }})"))

    def drained(self):
        """Returns once every delivery the page has heard so far has been reported: the reports
        are fetches of their own, and a later one may arrive before an earlier one."""
        count, error = self.attempt(f"heard-count-{time.monotonic_ns()}", "Promise.resolve(globalThis.heardCount || 0)")
        self.assertIsNone(error)
        self.until(lambda: {r.get("seq") for r in self.heard_so_far()} >= set(range(1, count + 1)),
                   f"the reports of {count} deliveries")

    def over_the_page_at(self, x, y):
        """A drag condition: the page has heard the drag enter or move over it at (x, y) of the
        web view."""
        return lambda: any(abs(r["payload"]["position"]["x"] - x) <= 2 and abs(r["payload"]["position"]["y"] - y) <= 2
                           for r in self.heard_so_far("drag-enter") + self.heard_so_far("drag-over"))

    def test_files_dragged_over_the_window_become_drag_events_for_listeners_labelled_main(self):
        files = [os.path.join(self.session.home, name) for name in ("a file.txt", "ü.txt")]
        for path in files:
            with open(path, "w") as f:
                f.write("dragged")
        self.start()
        left, top = self.session.content_origin(self.window)
        targets = {"drag-enter": {"kind": "AnyLabel", "label": "main"}, "drag-over": {"kind": "Webview", "label": "main"},
                   "drag-drop": WINDOW_MAIN, "drag-leave": {"kind": "WebviewWindow", "label": "main"}}
        for suffix, target in targets.items():
            self.listen_numbered(suffix, "quorvel://" + suffix, target)
        self.listen_numbered("elsewhere", "quorvel://drag-drop", {"kind": "AnyLabel", "label": "other"})
        start = self.drag_source(files)

        # Into the page and dropped: entered, moved over, dropped with the paths and the position
        # in the web view.
        self.drag([start, (start[0] + 20, start[1] + 20), ((left + 300, top + 200), self.over_the_page_at(300, 200)),
                   ((left + 600, top + 400), self.over_the_page_at(600, 400))])
        dropped = self.heard("drag-drop")["payload"]
        dropped_seq = self.heard("drag-drop")["seq"]
        self.assertEqual(dropped["paths"], files)
        self.assertAlmostEqual(dropped["position"]["x"], 600, delta=2)
        self.assertAlmostEqual(dropped["position"]["y"], 400, delta=2)
        entered = self.heard("drag-enter")["payload"]
        self.assertEqual(entered["paths"], files)
        self.assertEqual(set(entered["position"]), {"x", "y"})
        self.assertEqual(set(self.heard("drag-over")["payload"]), {"position"})
        self.drained()
        heard = [r["listener"] for r in sorted(self.heard_so_far(), key=lambda r: r["seq"])]
        self.assertEqual((heard[0], heard[-1]), ("drag-enter", "drag-drop"))
        self.assertNotIn("drag-leave", heard)

        # Into the page and out again: left, with nothing dropped.
        self.drag([start, (start[0] + 20, start[1] + 20), ((left + 300, top + 300), self.over_the_page_at(300, 300)),
                   ((left + 400, top + 350), self.over_the_page_at(400, 350)),
                   (start, lambda: self.heard_so_far("drag-leave"))])
        self.assertIsNone(self.heard("drag-leave")["payload"])
        self.drained()
        heard = [r["listener"] for r in sorted(self.heard_so_far(), key=lambda r: r["seq"]) if r["seq"] > dropped_seq]
        self.assertEqual((heard[0], heard[-1]), ("drag-enter", "drag-leave"))
        self.assertEqual(len(self.heard_so_far("drag-leave")), 1)
        self.assertEqual(len(self.heard_so_far("drag-drop")), 1)
        self.assertEqual(self.heard_so_far("elsewhere"), [])


    def test_at_scale_two_drag_positions_are_physical_pixels(self):
        path = os.path.join(self.session.home, "d.txt")
        with open(path, "w") as f:
            f.write("dragged")
        env = self.session.environment()
        env["GDK_SCALE"] = "2"
        self.start(env)
        self.assertEqual(self.loaded["devicePixelRatio"], 2)
        # Larger than the screen at scale 2, the window shows the top-left of its page.
        left, top = self.session.content_origin(self.window, self.loaded["innerWidth"] * 2, self.loaded["innerHeight"] * 2)
        for suffix in ("drag-enter", "drag-over", "drag-drop"):
            self.listen(suffix, "quorvel://" + suffix, WINDOW_MAIN)
        start = self.drag_source([path])

        # The pointer 300 × 200 and then 400 × 260 X pixels into the web view: 150 × 100 and
        # 200 × 130 page pixels.
        self.drag([start, (start[0] + 20, start[1] + 20), ((left + 300, top + 200), self.over_the_page_at(300, 200)),
                   ((left + 400, top + 260), self.over_the_page_at(400, 260))])
        dropped = self.heard("drag-drop")["payload"]
        self.assertEqual(dropped["paths"], [path])
        self.assertAlmostEqual(dropped["position"]["x"], 400, delta=2)
        self.assertAlmostEqual(dropped["position"]["y"], 260, delta=2)


class ThemeTest(EventsSessionTest):

    def start_process(self, argv, env):
        """Starts `argv` with pipes for its standard input and output; the session ends it."""
        process = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
        self.session.processes.append(process)
        return process

    def test_the_desktop_preference_of_the_settings_portal_becomes_theme_changed(self):
        env = self.session.environment()
        bus = self.start_process(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"], env)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        # The desktop prefers light when the application starts.
        portal = self.start_process([os.environ["QUORVEL_FAKE_PORTAL_BIN"], "2"], env)
        self.assertEqual(portal.stdout.readline().strip(), "ready")
        self.start(env)
        self.listen("theme", "quorvel://theme-changed", WINDOW_MAIN)
        for preference, theme in (("1", "dark"), ("0", "light"), ("1", "dark"), ("2", "light")):
            count = len(self.heard_so_far("theme"))
            portal.stdin.write(preference + "\n")
            portal.stdin.flush()
            self.session.fixture.wait_for(lambda r: len(self.heard_so_far("theme")) > count, what=f"the theme after {preference}")
            self.assertEqual(self.heard_so_far("theme")[-1]["payload"], theme)
        self.settle()
        self.assertEqual([r["payload"] for r in self.heard_so_far("theme")], ["dark", "light", "dark", "light"])


class CloseRequestTest(EventsSessionTest):

    def close_button(self):
        x, y, width, height = self.session.window_geometry(self.window)
        border = (width - self.loaded["innerWidth"]) // 2
        title_bar = height - 2 * border - self.loaded["innerHeight"]
        self.session.x("xdotool", "mousemove", str(x + width - border - 20), str(y + border + title_bar // 2), "click", "1")

    def test_a_window_listener_of_main_holds_every_way_of_closing_back(self):
        self.start()
        self.listen("close", "quorvel://close-requested", WINDOW_MAIN)
        ways = [
            ("the title bar's close button", self.close_button),
            ("the window manager's close (Alt+F4)", lambda: self.keys("alt+F4")),
            ("Ctrl+W", lambda: self.keys("ctrl+w")),
        ]
        for way, close in ways:
            before = len(self.heard_so_far("close"))
            # Input sent while the other test of a run side by side loads the machine was seen lost
            # once in 30 runs (the window manager's Alt+F4): a close that was not heard is sent
            # again. A close that is not held ends the application at the first, which the test sees.
            for attempt in range(3):
                self.session.x("xdotool", "windowactivate", "--sync", self.window, check=False)
                close()
                try:
                    self.session.fixture.wait_for(lambda r: len(self.heard_so_far("close")) > before, timeout=8,
                                                  what=f"close-requested by {way}")
                    break
                except AssertionError:
                    if attempt == 2 or not self.running():
                        raise
            self.assertIsNone(self.heard_so_far("close")[-1]["payload"], way)
            self.settle()
            self.assertTrue(self.running(), way)
            self.assertEqual(self.session.main_window(timeout=2), self.window, way)
        self.assertNotIn("exit requested", self.session.stdout_of())

    def test_a_listener_for_any_target_does_not_hold_the_close_back(self):
        self.start()
        self.listen("close", "quorvel://close-requested", ANY)
        self.keys("ctrl+w")
        self.assertEqual(self.session.wait_exit(), 0)
        self.assertEqual(self.session.stdout_of().splitlines(), ["run event: ready", "run event: exit requested", "run event: exit"])

    def test_a_listener_of_a_page_that_was_left_holds_nothing_back(self):
        self.start()
        self.listen("close", "quorvel://close-requested", WINDOW_MAIN)
        self.session.fixture.reports.clear()
        self.run_script("location.reload()")
        self.session.fixture.wait_for(lambda r: r["kind"] == "loaded", what="the reloaded page")
        self.keys("ctrl+w")
        self.assertEqual(self.session.wait_exit(), 0)

    def kill_the_web_process(self):
        """SIGKILL to the engine's web process, as a crash would end it; returns once it is gone."""
        def web_processes():
            return self.session.child_processes("WebKitWebProces")
        deadline = time.monotonic() + 20
        while not web_processes():
            self.assertLess(time.monotonic(), deadline, "no web process found")
            time.sleep(0.1)
        pids = web_processes()
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        while any(process_alive(pid) for pid in pids):
            self.assertLess(time.monotonic(), deadline, "the web process outlived SIGKILL")
            time.sleep(0.05)

    def test_a_listener_whose_web_process_died_holds_nothing_back(self):
        self.start()
        self.listen("close", "quorvel://close-requested", WINDOW_MAIN)
        self.kill_the_web_process()
        # The shell hears of the death through the engine a moment after the process is gone; until
        # then a close is still held. Each close the window manager sends is one more try.
        deadline = time.monotonic() + 20
        while self.running():
            self.assertLess(time.monotonic(), deadline, "the window stayed after its page's process died")
            self.session.x("wmctrl", "-i", "-c", self.window, check=False)
            try:
                self.session.wait_exit(timeout=1)
            except subprocess.TimeoutExpired:
                pass
        self.assertEqual(self.session.wait_exit(), 0)
        self.assertEqual(self.session.stdout_of().splitlines(), ["run event: ready", "run event: exit requested", "run event: exit"])

    def test_a_close_held_by_a_page_whose_web_process_then_died_goes_ahead(self):
        self.start()
        self.listen("close", "quorvel://close-requested", WINDOW_MAIN)
        self.session.x("wmctrl", "-i", "-c", self.window)
        self.assertIsNone(self.heard("close")["payload"])
        self.settle()
        self.assertTrue(self.running())
        self.kill_the_web_process()
        self.assertEqual(self.session.wait_exit(), 0)
        self.assertEqual(self.session.stdout_of().splitlines(), ["run event: ready", "run event: exit requested", "run event: exit"])

    def test_ctrl_q_ends_at_once_even_with_a_close_listener(self):
        self.start()
        self.listen("close", "quorvel://close-requested", WINDOW_MAIN)
        self.listen("destroyed", "quorvel://destroyed", WINDOW_MAIN)
        self.keys("ctrl+q")
        self.assertEqual(self.session.wait_exit(), 0)
        self.assertEqual(self.heard_so_far(), [])
        self.assertEqual(self.session.stdout_of().splitlines(), ["run event: ready", "run event: exit"])


# The colour the Wayland tests paint the page in, so that the screen shows where its content is.
PAGE_COLOUR = (40, 160, 90)
TITLE_BAR_COLOUR = (14, 13, 18)


class WaylandWindowEventsTest(EventsSessionTest):
    """The resize, focus and close cases under weston nested in Xvfb. The application's window is
    not an X window there: it is found on the screen by the colour its page is painted in, and
    clicks and keys go through weston's output window."""

    wayland = True

    def start(self, env=None):
        self.session.launch(os.environ["QUORVEL_E2E_EVENTS_BIN"], env=env, stdin=subprocess.PIPE)
        self.loaded = self.session.fixture.wait_for(lambda r: r["kind"] == "loaded", what="the starter page")
        self.run_script("document.body.replaceChildren(); document.documentElement.style.background = 'rgb(%d, %d, %d)';"
                        " document.body.style.background = 'transparent';" % PAGE_COLOUR)

    def content_box(self, width=1330, height=820, timeout=20.0):
        """Left, top, right and bottom of the page's content on the screen, once it shows there
        at `width` by `height`."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.session.screenshot()
            found = [(x, y) for y in range(0, SCREEN[1], 4) for x in range(0, SCREEN[0], 4)
                     if shot.pixel(x, y) == PAGE_COLOUR]
            if found:
                left = min(x for x, _ in found)
                top = min(y for _, y in found)
                while left > 0 and shot.pixel(left - 1, top) == PAGE_COLOUR:
                    left -= 1
                while top > 0 and shot.pixel(left, top - 1) == PAGE_COLOUR:
                    top -= 1
                # Weston draws the pointer over the page.
                if shot.count(PAGE_COLOUR, left, top, width, height) > width * height * 99 // 100:
                    return shot, (left, top, left + width, top + height)
            self.assertLess(time.monotonic(), deadline, "the page did not show on the screen")
            time.sleep(0.3)

    def close_button(self):
        """Clicks the title bar's close button: the rightmost button, centred on the dark bar."""
        shot, (left, top, right, _) = self.content_box()
        x = right - 20
        bar_top = top - 1
        while shot.pixel(right - 4, bar_top - 1) == TITLE_BAR_COLOUR:
            bar_top -= 1
        self.assertGreater(top - bar_top, 20, "no title bar above the page")
        self.session.x("xdotool", "mousemove", str(x), str((bar_top + top) // 2), "click", "1")

    def resizes(self):
        return [(r["payload"]["width"], r["payload"]["height"]) for r in self.heard_so_far("resize")]

    def page_size(self):
        size, _ = self.attempt(f"size-{time.monotonic_ns()}",
                               "Promise.resolve([innerWidth * devicePixelRatio, innerHeight * devicePixelRatio])")
        return tuple(size)

    def test_under_wayland_full_screen_and_back_report_each_settled_size_once(self):
        # GTK lays the window out once with the old state's shadow margins before the final size;
        # only the final size may reach pages.
        self.start()
        self.content_box()
        self.listen("resize", "quorvel://resize", WINDOW_MAIN)
        for key, size in (("F11", SCREEN), ("F11", (1330, 820))):
            count = len(self.resizes())
            self.keys(key)
            self.session.fixture.wait_for(lambda r: len(self.resizes()) > count, what=f"a resize after {key}")
            self.settle()
            self.assertEqual(self.page_size(), size)
            self.assertEqual(self.resizes()[count:], [size])

    def test_under_wayland_maximising_reports_the_page_size(self):
        self.start()
        shot, (left, top, right, _) = self.content_box()
        self.listen("resize", "quorvel://resize", WINDOW_MAIN)
        # The maximise button is the second from the right on the title bar.
        bar_top = top - 1
        while shot.pixel(right - 4, bar_top - 1) == TITLE_BAR_COLOUR:
            bar_top -= 1
        self.session.x("xdotool", "mousemove", str(right - 50), str((bar_top + top) // 2), "click", "1")
        self.session.fixture.wait_for(lambda r: len(self.resizes()) > 0, what="a resize after maximising")
        self.settle()
        size = self.page_size()
        self.assertEqual(size[0], SCREEN[0])
        self.assertEqual(self.resizes(), [size])

    def test_under_wayland_blur_when_another_client_takes_the_focus_and_focus_when_clicked(self):
        self.start()
        _, (left, top, right, bottom) = self.content_box()
        self.listen("focus", "quorvel://focus", WINDOW_MAIN)
        self.listen("blur", "quorvel://blur", WINDOW_MAIN)
        # A new toplevel of another Wayland client is activated when it maps. Weston places it
        # anywhere, over the page too, so the page is found where it was before.
        self.session._spawn(["weston-flower"], "flower")
        self.assertIsNone(self.heard("blur")["payload"])
        shot = self.session.screenshot()
        # A point of the page that the other client's window does not cover.
        x, y = next((x, y) for y in range(top + 10, bottom - 10, 20) for x in range(left + 10, right - 10, 20)
                    if shot.pixel(x, y) == PAGE_COLOUR)
        self.session.x("xdotool", "mousemove", str(x), str(y), "click", "1")
        self.assertIsNone(self.heard("focus")["payload"])

    def test_under_wayland_a_window_listener_holds_the_close_back_and_an_any_listener_does_not(self):
        self.start()
        self.content_box()
        held = self.listen("close", "quorvel://close-requested", WINDOW_MAIN)
        for number, (way, close) in enumerate([("the title bar's close button", self.close_button),
                                               ("Ctrl+W", lambda: self.keys("ctrl+w"))], 1):
            close()
            self.session.fixture.wait_for(lambda r: len(self.heard_so_far("close")) >= number, what=f"close-requested by {way}")
            self.assertIsNone(self.heard_so_far("close")[-1]["payload"], way)
            self.settle()
            self.assertTrue(self.running(), way)
            self.content_box()
        self.assertNotIn("exit requested", self.session.stdout_of())

        _, error = self.attempt("unlisten", f"e2e.unlisten('quorvel://close-requested', {held})")
        self.assertIsNone(error)
        self.listen("close-any", "quorvel://close-requested", ANY)
        self.close_button()
        self.assertEqual(self.session.wait_exit(), 0)
        self.assertEqual(self.session.stdout_of().splitlines(), ["run event: ready", "run event: exit requested", "run event: exit"])


REMOTE_PAGE = page("""
<script>
addEventListener('load', async () => {
  const calls = {
    listen: { event: 'quorvel://close-requested', target: { kind: 'Window', label: 'main' }, handler: 1 },
    unlisten: { event: 'quorvel://close-requested', eventId: 0 },
    emit: { event: 'e2e-ping', payload: 1 },
    emit_to: { target: { kind: 'Any' }, event: 'e2e-ping', payload: 1 },
  };
  const answers = {};
  for (const [command, args] of Object.entries(calls)) {
    try {
      answers[command] = { ok: await window.__QUORVEL__.invoke('plugin:event|' + command, args) };
    } catch (error) {
      answers[command] = { error: error };
    }
  }
  report('answers', { answers: answers });
});
</script>""")


class RemotePageTest(SessionTest):

    def test_the_remote_page_is_refused_every_event_command_and_cannot_hold_a_close(self):
        self.session.fixture.pages["/"] = REMOTE_PAGE
        self.session.launch()
        answers = self.session.fixture.wait_for(lambda r: r["kind"] == "answers")["answers"]
        self.assertEqual(answers, {
            command: {"error": f"Command plugin:event|{command} not allowed by ACL"}
            for command in ("listen", "unlisten", "emit", "emit_to")
        })
        window = self.session.main_window()
        self.session.x("xdotool", "windowactivate", "--sync", window, check=False)
        self.session.x("xdotool", "key", "--clearmodifiers", "ctrl+w")
        self.assertEqual(self.session.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
