"""The app, window, web view, image and resources commands with the real executable: each granted
command invoked from the built-in starter page in the window "main" (through the plugin driver
build) and its answer checked against what the X server says (xwininfo, xprop, xdotool) or the
file it came from; bad arguments and hostile images answered with errors. That the chat service's
remote page is refused each of them is test_access_control.py's, for every command of the
catalogue."""

import json
import os
import re
import struct
import subprocess
import time
import zlib
from pathlib import Path

from catalogue import granted
from harness import SCREEN, SessionTest, eventually

DESKTOP = Path(__file__).resolve().parents[2]
ICONS = DESKTOP / "icons"
CORS = [("Access-Control-Allow-Origin", "*")]

WINDOW_QUERIES = ["scale_factor", "inner_position", "outer_position", "inner_size", "outer_size", "is_fullscreen",
                  "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable", "is_maximizable",
                  "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top", "title", "theme",
                  "current_monitor", "primary_monitor", "available_monitors", "cursor_position", "get_all_windows"]
STATE_FLAGS = ["is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_always_on_top"]


def project_version():
    return re.search(r"project\(quorvel VERSION ([0-9.]+)", (DESKTOP / "CMakeLists.txt").read_text())[1]


def bundle_identifier():
    text = (DESKTOP / "packaging" / "linux" / "CMakeLists.txt").read_text()
    return re.search(r"set\(QUORVEL_BUNDLE_IDENTIFIER (\S+)\)", text)[1]


def call(id, plugin, command, payload=None):
    return {"id": id, "cmd": f"plugin:{plugin}|{command}", "payload": {} if payload is None else payload}


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, rows):
    """A grey PNG of `width` × `height` whose pixel data is `rows` (filter bytes included)."""
    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(rows, 9))
            + png_chunk(b"IEND", b""))


def hostile_icon():
    """An icon whose one directory entry points far past the end of the file."""
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, 1064, 0x7FFFFFF0) + bytes(64)


def rgba_of(path, frame=None):
    """RGBA bytes of an image as ImageMagick decodes it, and its size."""
    source = f"{path}[{frame}]" if frame is not None else str(path)
    size = subprocess.run(["identify", "-format", "%w %h", source], capture_output=True, text=True, check=True).stdout.split()
    data = subprocess.run(["convert", source, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
    return data, {"width": int(size[0]), "height": int(size[1])}


def decoded(answer):
    import base64
    return base64.b64decode(answer["bytes"])


class Driver:
    """Serves batches of invocations to the plugin driver script and waits for their answers."""

    def __init__(self, session):
        self.session = session
        self.number = 0

    def run(self, calls, reload=False, timeout=40):
        self.number += 1
        number = self.number
        path = f"/batch/{number}"
        self.session.fixture.headers_for[path] = CORS
        self.session.fixture.pages[path] = json.dumps({"calls": calls, "reload": reload})
        report = self.session.fixture.wait_for(lambda r: r["kind"] == "batch" and r["number"] == number,
                                               timeout=timeout, what=f"batch {number}")
        return report["answers"]

    def window(self, commands, **payload):
        answers = self.run([call(c, "window", c, payload) for c in commands])
        for command in commands:
            assert "ok" in answers[command], (command, answers[command])
        return {c: answers[c]["ok"] for c in commands}


class XView:
    """What the X server says about the main window and the screen."""

    def __init__(self, session, window):
        self.session, self.window = session, window

    def geometry(self):
        return self.session.window_geometry(self.window)

    def frame(self):
        """The window manager's frame around the client window, as xwininfo -frame gives it."""
        info = self.session.x("xwininfo", "-frame", "-id", self.window)
        values = {}
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            values[key] = int(re.search(key + r":\s+(-?\d+)", info)[1])
        return values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"]

    def net_state(self):
        return self.session.x("xprop", "-id", self.window, "_NET_WM_STATE").strip()

    def allowed_actions(self):
        return self.session.x("xprop", "-id", self.window, "_NET_WM_ALLOWED_ACTIONS").strip()

    def property(self, name):
        return self.session.x("xprop", "-id", self.window, name, check=False).strip()

    def viewable(self):
        return "IsViewable" in self.session.x("xwininfo", "-id", self.window)

    def active(self):
        return self.session.x("xdotool", "getactivewindow", check=False).strip() == self.window

    def work_area(self):
        numbers = [int(n) for n in re.findall(r"-?\d+", self.session.x("xprop", "-root", "_NET_WORKAREA").split("=")[1])]
        return numbers[:4]

    def screen_size(self):
        width, height = self.session.x("xdotool", "getdisplaygeometry").split()
        return int(width), int(height)

    def pointer(self):
        out = self.session.x("xdotool", "getmouselocation", "--shell")
        values = dict(line.split("=") for line in out.split())
        return int(values["X"]), int(values["Y"])

    def wait(self, predicate, what, timeout=15.0):
        def shown():
            if not predicate():
                raise AssertionError(f"the X server never showed {what}")
        eventually(shown, timeout)


class PluginSessionTest(SessionTest):

    def start(self, env=None):
        binary = os.path.join(os.path.dirname(os.environ["QUORVEL_E2E_BIN"]), "quorvel-e2e-driver")
        environment = self.session.environment()
        environment.update(env or {})
        self.session.launch(binary, env=environment)
        self.driver = Driver(self.session)
        # The first batch waits for the starter page to be loaded.
        self.assertEqual(self.driver.run([call("version", "app", "version")])["version"], {"ok": project_version()})
        self.x = XView(self.session, self.session.main_window())
        self.x.wait(self.x.viewable, "the window mapped")
        time.sleep(0.5)

    def settled(self, query, check, timeout=15.0):
        """The answers of `query` once `check`, which asserts, passes on them: the application
        hears of a change to its window a moment after the X server shows it."""
        def attempt():
            answers = query()
            check(answers)
            return answers
        return eventually(attempt, timeout, interval=0.2)

    def assert_geometry_matches_x(self, answers, scale):
        """Inner and outer geometry against xwininfo: the client window holds the client-side
        frame's border around the title bar and the content, which sits at its bottom."""
        x, y, width, height = self.x.geometry()
        inner, size = answers["inner_position"], answers["inner_size"]
        border = (width - size["width"]) // 2
        self.assertGreaterEqual(border, 0)
        self.assertEqual((inner["x"], inner["y"] + size["height"]), (x + border, y + height - border))
        self.assertEqual(answers["outer_position"], dict(zip("xy", self.x.frame()[:2])))
        self.assertEqual(answers["outer_size"], dict(zip(("width", "height"), self.x.frame()[2:])))
        self.assertEqual(answers["scale_factor"], scale)


class WindowAndWebViewTest(PluginSessionTest):

    def test_window_web_view_and_app_commands_answer_what_the_x_server_shows(self):
        self.start()
        self.session.x("xdotool", "mousemove", "700", "400")
        answers = self.driver.window(WINDOW_QUERIES)
        calls = [
            {"id": "viewport", "page": "viewport"},
            call("webviews", "webview", "get_all_webviews"),
            call("position", "webview", "webview_position"),
            call("size", "webview", "webview_size"),
            call("named size", "webview", "webview_size", {"label": "main"}),
            call("devtools", "webview", "internal_toggle_devtools"),
            call("inside", "window", "monitor_from_point", {"x": 10, "y": 10}),
            call("last pixel", "window", "monitor_from_point", {"x": SCREEN[0] - 1, "y": SCREEN[1] - 1}),
            call("right of the screen", "window", "monitor_from_point", {"x": SCREEN[0], "y": 0}),
            call("far away", "window", "monitor_from_point", {"x": 5000.5, "y": -3}),
            call("named", "window", "inner_size", {"label": "main"}),
            call("unknown window", "window", "inner_size", {"label": "nowhere"}),
            call("unknown window toggle", "window", "internal_toggle_maximize", {"label": "Main"}),
            call("unknown web view", "webview", "webview_position", {"label": "nowhere"}),
            call("bad label", "window", "title", {"label": 7}),
            call("bad point", "window", "monitor_from_point", {"x": "10", "y": 10}),
            call("name", "app", "name"),
            call("version", "app", "version"),
            call("identifier", "app", "identifier"),
            call("shell version", "app", "shell_version"),
            call("bundle type", "app", "bundle_type"),
            call("register listener", "app", "register_listener", {"event": "app-resumed", "handler": 7}),
            call("register bad name", "app", "register_listener", {"event": "x'); alert(1); ('", "handler": 7}),
            call("remove listener", "app", "remove_listener", {"event": "app-resumed", "eventId": 1}),
            call("remove bad id", "app", "remove_listener", {"event": "app-resumed", "eventId": -1}),
        ]
        # Every command the catalogue grants these three plugins is asked here.
        asked = {f"plugin:window|{c}" for c in WINDOW_QUERIES} | {c["cmd"] for c in calls if "cmd" in c}
        for plugin in ("window", "webview", "app"):
            self.assertEqual({c.split("|")[1] for c in asked if c.startswith(f"plugin:{plugin}|")}, granted(plugin), plugin)
        view = self.driver.run(calls)

        # Window geometry and state, against the X server.
        self.assertEqual(answers["get_all_windows"], ["main"])
        self.assert_geometry_matches_x(answers, 1.0)
        self.assertEqual(answers["inner_size"], {"width": 1330, "height": 820})
        self.assertEqual(view["named"], {"ok": answers["inner_size"]})
        state = self.x.net_state()
        for flag, atom in (("is_fullscreen", "FULLSCREEN"), ("is_minimized", "HIDDEN"), ("is_maximized", "MAXIMIZED_VERT"),
                           ("is_always_on_top", "ABOVE")):
            self.assertEqual(answers[flag], f"_NET_WM_STATE_{atom}" in state, (flag, state))
        self.assertEqual(answers["is_focused"], self.x.active())
        self.assertTrue(answers["is_focused"])
        self.assertEqual(answers["is_visible"], self.x.viewable())
        actions = self.x.allowed_actions()
        for flag, atom in (("is_closable", "CLOSE"), ("is_minimizable", "MINIMIZE"), ("is_maximizable", "MAXIMIZE_HORZ"),
                           ("is_resizable", "RESIZE")):
            self.assertEqual(answers[flag], f"_NET_WM_ACTION_{atom}" in actions, (flag, actions))
        # The title bar is drawn by the application (client-side), so X sees no decorations to
        # compare with; nothing in this application disables the window.
        self.assertTrue(answers["is_decorated"])
        self.assertTrue(answers["is_enabled"])
        self.assertEqual(answers["title"], self.session.x("xdotool", "getwindowname", self.x.window).strip())
        # GTK marks a window of the dark variant with _GTK_THEME_VARIANT "dark".
        self.assertEqual(answers["theme"], "dark" if '"dark"' in self.x.property("_GTK_THEME_VARIANT") else "light")

        # Monitors: Xvfb's one screen, its work area from the window manager.
        monitor = answers["primary_monitor"]
        width, height = self.x.screen_size()
        area = self.x.work_area()
        self.assertEqual(monitor["size"], {"width": width, "height": height})
        self.assertEqual(monitor["position"], {"x": 0, "y": 0})
        self.assertEqual(monitor["workArea"], {"position": {"x": area[0], "y": area[1]}, "size": {"width": area[2], "height": area[3]}})
        self.assertEqual(monitor["scaleFactor"], 1.0)
        self.assertIsInstance(monitor["name"], (str, type(None)))
        self.assertEqual(answers["available_monitors"], [monitor])
        self.assertEqual(answers["current_monitor"], monitor)
        self.assertEqual(view["inside"], {"ok": monitor})
        self.assertEqual(view["last pixel"], {"ok": monitor})
        self.assertEqual(view["right of the screen"], {"ok": None})
        self.assertEqual(view["far away"], {"ok": None})
        cursor = self.x.pointer()
        self.assertEqual(cursor, (700, 400))
        self.assertEqual(answers["cursor_position"], {"x": cursor[0], "y": cursor[1]})

        # The web view fills the content area while the menu bar is hidden.
        viewport = view["viewport"]["ok"]
        self.assertEqual(view["webviews"], {"ok": [{"label": "main", "windowLabel": "main"}]})
        self.assertEqual(view["position"], {"ok": {"x": 0, "y": 0}})
        self.assertEqual(view["size"], {"ok": {"width": viewport["innerWidth"], "height": viewport["innerHeight"]}})
        self.assertEqual(view["size"]["ok"], answers["inner_size"])
        self.assertEqual(view["named size"], view["size"])
        # No developer tools ship: toggling them succeeds and opens nothing.
        self.assertEqual(view["devtools"], {"ok": None})
        time.sleep(0.5)
        self.assertEqual(self.session.x("xdotool", "search", "--onlyvisible", "--name", "Inspector", check=False).strip(), "")
        self.assertTrue(self.x.active())

        self.assertEqual(view["unknown window"], {"error": 'window "nowhere" not found'})
        self.assertEqual(view["unknown window toggle"], {"error": 'window "Main" not found'})
        self.assertEqual(view["unknown web view"], {"error": 'web view "nowhere" not found'})
        self.assertEqual(view["bad label"], {"error": "invalid args `label` for command `title`: invalid type: integer `7`, expected a string"})
        self.assertEqual(view["bad point"], {"error": 'invalid args `x` for command `monitor_from_point`: invalid type: string "10", expected f64'})

        # The application's identity, from the build files.
        self.assertEqual(view["name"], {"ok": "Quorvel"})
        self.assertEqual(view["version"], {"ok": project_version()})
        self.assertEqual(view["identifier"], {"ok": bundle_identifier()})
        self.assertEqual(view["shell version"], {"ok": project_version()})
        # Run from the build tree, not from the Debian package's path.
        self.assertEqual(view["bundle type"], {"ok": None})
        # Application listeners are kept by the event plugin's listener table, which answers the
        # listener's event identifier.
        self.assertIsInstance(view["register listener"].get("ok"), int, view["register listener"])
        self.assertEqual(view["register bad name"], {"error": "invalid args `event` for command `register_listener`: "
                                                     "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."})
        self.assertEqual(view["remove listener"], {"ok": None})
        self.assertEqual(view["remove bad id"], {"error": "invalid args `eventId` for command `remove_listener`: invalid value: integer `-1`, expected u32"})

    def test_maximize_toggle_minimize_full_screen_and_moves_are_seen_by_both(self):
        self.start()
        before = self.x.geometry()
        state = lambda: self.driver.window(WINDOW_QUERIES[:9])

        self.assertEqual(self.driver.run([call("toggle", "window", "internal_toggle_maximize")])["toggle"], {"ok": None})
        self.x.wait(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in self.x.net_state(), "the window maximized")
        self.x.wait(lambda: self.x.geometry()[2:] != before[2:], "the maximized size")
        def maximized(answers):
            self.assertTrue(answers["is_maximized"])
            self.assert_geometry_matches_x(answers, 1.0)
        self.settled(state, maximized)
        area = self.x.work_area()
        self.assertEqual(self.x.frame()[2:], (area[2], area[3]))

        self.driver.run([call("toggle", "window", "internal_toggle_maximize", {"label": "main"})])
        self.x.wait(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" not in self.x.net_state(), "the window restored")
        self.x.wait(lambda: self.x.geometry() == before, "the size before maximizing")
        def restored(answers):
            self.assertFalse(answers["is_maximized"])
            self.assertEqual(answers["inner_size"], {"width": 1330, "height": 820})
            self.assert_geometry_matches_x(answers, 1.0)
        self.settled(state, restored)

        self.session.x("xdotool", "windowmove", self.x.window, "100", "150")
        self.x.wait(lambda: self.x.frame()[:2] == (100, 150), "the window moved")
        def moved(answers):
            self.assertEqual(answers["outer_position"], {"x": 100, "y": 150})
            self.assert_geometry_matches_x(answers, 1.0)
        self.settled(state, moved)

        # F11 is the menu's Toggle Full Screen.
        self.session.x("xdotool", "key", "--clearmodifiers", "F11")
        self.x.wait(lambda: "_NET_WM_STATE_FULLSCREEN" in self.x.net_state(), "full screen")
        def full_screen(answers):
            self.assertTrue(answers["is_fullscreen"])
            self.assertEqual(answers["inner_size"], {"width": SCREEN[0], "height": SCREEN[1]})
            self.assertEqual(answers["inner_position"], {"x": 0, "y": 0})
        self.settled(state, full_screen)
        self.session.x("xdotool", "key", "--clearmodifiers", "F11")
        self.x.wait(lambda: "_NET_WM_STATE_FULLSCREEN" not in self.x.net_state(), "full screen left")

        self.session.x("xdotool", "windowminimize", self.x.window)
        self.x.wait(lambda: "_NET_WM_STATE_HIDDEN" in self.x.net_state(), "the window minimized")
        def minimized(answers):
            self.assertTrue(answers["is_minimized"])
            self.assertEqual(answers["is_focused"], self.x.active())
            self.assertFalse(answers["is_focused"])
        self.settled(lambda: self.driver.window(STATE_FLAGS), minimized)

    def test_sizes_and_positions_are_device_pixels_at_scale_two(self):
        self.start(env={"GDK_SCALE": "2"})
        self.session.x("xdotool", "mousemove", "700", "400")
        answers = self.driver.window(WINDOW_QUERIES)
        view = self.driver.run([{"id": "viewport", "page": "viewport"}, call("size", "webview", "webview_size")])
        self.assert_geometry_matches_x(answers, 2.0)
        viewport = view["viewport"]["ok"]
        self.assertEqual(viewport["devicePixelRatio"], 2)
        self.assertEqual(view["size"]["ok"], {"width": viewport["innerWidth"] * 2, "height": viewport["innerHeight"] * 2})
        # The toolkit sees a 960 × 540 screen at scale 2; pages get the X server's pixels.
        width, height = self.x.screen_size()
        monitor = answers["primary_monitor"]
        self.assertEqual(monitor["size"], {"width": width, "height": height})
        self.assertEqual(monitor["scaleFactor"], 2.0)
        area = self.x.work_area()
        self.assertEqual(monitor["workArea"]["size"], {"width": area[2], "height": area[3]})
        self.assertEqual(answers["cursor_position"], dict(zip("xy", self.x.pointer())))


class ImageAndResourcesTest(PluginSessionTest):

    def serve(self, name, data):
        self.session.fixture.pages["/files/" + name] = data
        self.session.fixture.headers_for["/files/" + name] = CORS
        return {"$fetch": "/files/" + name}

    def rss(self):
        with open(f"/proc/{self.session.app.pid}/status") as status:
            return int(re.search(r"VmRSS:\s+(\d+) kB", status.read())[1]) * 1024

    def assert_rss_falls_below(self, limit, timeout=10.0):
        """Waits for the resident set to fall below `limit` bytes, which freeing may take a moment."""
        eventually(lambda: self.assertLess(self.rss(), limit), timeout)

    def test_images_from_pixels_bytes_and_files_match_their_sources_and_bad_input_is_refused(self):
        self.start()
        icon_png = (ICONS / "32x32.png").read_bytes()
        icon_ico = (ICONS / "icon.ico").read_bytes()
        pixels = list(range(16))
        text_file = Path(__file__)
        making = [
            call("new", "image", "new", {"rgba": pixels, "width": 2, "height": 2}),
            call("ico bytes", "image", "from_bytes", {"bytes": self.serve("icon.ico", icon_ico)}),
            call("png raw", "image", "from_bytes", self.serve("32x32.png", icon_png)),
            call("png path", "image", "from_path", {"path": str(ICONS / "32x32.png")}),
            call("ico path", "image", "from_path", {"path": str(ICONS / "icon.ico")}),
            # Bad input.
            call("wrong size", "image", "new", {"rgba": pixels, "width": 3, "height": 2}),
            call("overflowing size", "image", "new", {"rgba": pixels, "width": 65536, "height": 65536}),
            call("beyond u32", "image", "new", {"rgba": pixels, "width": 4294967296, "height": 1}),
            call("truncated png", "image", "from_bytes", self.serve("cut.png", icon_png[:len(icon_png) // 2])),
            call("hostile ico", "image", "from_bytes", {"bytes": self.serve("hostile.ico", hostile_icon())}),
            call("claims 100000 x 100000", "image", "from_bytes", self.serve("huge.png", png(100000, 100000, b"\0\0"))),
            call("100 MB", "image", "from_bytes", {"$zeros": 100_000_000}),
            call("not an image", "image", "from_bytes", self.serve("page.html", b"<!doctype html>")),
            call("missing file", "image", "from_path", {"path": "/nonexistent/icon.png"}),
            call("text file", "image", "from_path", {"path": str(text_file)}),
            call("folder", "image", "from_path", {"path": str(ICONS)}),
            call("relative", "image", "from_path", {"path": "icons/32x32.png"}),
        ]
        answers = self.driver.run(making, timeout=90)
        for id in ("new", "ico bytes", "png raw", "png path", "ico path"):
            self.assertIsInstance(answers[id].get("ok"), int, (id, answers[id]))
        self.assertEqual(len({answers[id]["ok"] for id in ("new", "ico bytes", "png raw", "png path", "ico path")}), 5)
        errors = {
            "wrong size": "RGBA data has 16 bytes, expected 24 for a 3x2 image",
            "overflowing size": "image of 65536x65536 pixels is larger than the limit of 16777216 pixels",
            "beyond u32": "invalid args `width` for command `new`: invalid value: integer `4294967296`, expected u32",
            "truncated png": "invalid PNG data: read beyond end of data",
            "hostile ico": "invalid ICO data: image 0 lies outside the file",
            "claims 100000 x 100000": "image of 100000x100000 pixels is larger than the limit of 16777216 pixels",
            # The bridge reads no invocation past 1 MiB.
            "100 MB": "the request body is larger than the limit of 1048576 bytes",
            "not an image": "unsupported image format: expected PNG or ICO data",
            "missing file": "could not open image file /nonexistent/icon.png: No such file or directory",
            "text file": f"image file {text_file}: unsupported image format: expected PNG or ICO data",
            "folder": f"image file {ICONS} is not a regular file",
            "relative": 'image path must be absolute, got "icons/32x32.png"',
        }
        for id, message in errors.items():
            self.assertEqual(answers[id], {"error": message}, id)

        # Read back: pixels and sizes as ImageMagick decodes the same files.
        ids = {id: answers[id]["ok"] for id in ("new", "ico bytes", "png raw", "png path", "ico path")}
        reading = [call(f"{verb} {id}", "image", verb, {"rid": rid}) for id, rid in ids.items() for verb in ("rgba", "size")]
        reads = self.driver.run(reading)
        self.assertEqual(decoded(reads["rgba new"]), bytes(pixels))
        self.assertEqual(reads["size new"], {"ok": {"width": 2, "height": 2}})
        png_pixels, png_size = rgba_of(ICONS / "32x32.png")
        # The icon file's largest image is its fourth, a 256 × 256 PNG.
        ico_pixels, ico_size = rgba_of(ICONS / "icon.ico", frame=3)
        for id, (expected_pixels, expected_size) in {"ico bytes": (ico_pixels, ico_size), "png raw": (png_pixels, png_size),
                                                     "png path": (png_pixels, png_size), "ico path": (ico_pixels, ico_size)}.items():
            self.assertEqual(reads[f"size {id}"], {"ok": expected_size}, id)
            self.assertEqual(decoded(reads[f"rgba {id}"]), expected_pixels, id)

        # Closed and unknown ids.
        closing_calls = [
            call("close", "resources", "close", {"rid": ids["new"]}),
            call("size after close", "image", "size", {"rid": ids["new"]}),
            call("rgba after close", "image", "rgba", {"rid": ids["new"]}),
            call("close again", "resources", "close", {"rid": ids["new"]}),
            call("unknown", "image", "size", {"rid": 4000000}),
            call("negative", "resources", "close", {"rid": -1}),
            call("still there", "image", "size", {"rid": ids["png path"]}),
        ]
        # Every command the catalogue grants the image and resources plugins is asked here.
        asked = {c["cmd"] for c in making + reading + closing_calls}
        for plugin in ("image", "resources"):
            self.assertEqual({c.split("|")[1] for c in asked if c.startswith(f"plugin:{plugin}|")}, granted(plugin), plugin)
        closing = self.driver.run(closing_calls)
        gone = f"resource id {ids['new']} not found"
        self.assertEqual(closing, {
            "close": {"ok": None},
            "size after close": {"error": gone},
            "rgba after close": {"error": gone},
            "close again": {"error": gone},
            "unknown": {"error": "resource id 4000000 not found"},
            "negative": {"error": "invalid args `rid` for command `close`: invalid value: integer `-1`, expected u32"},
            "still there": {"ok": png_size},
        })
        # Still answering after all that.
        self.assertEqual(self.driver.run([call("name", "app", "name")])["name"], {"ok": "Quorvel"})

    def test_large_images_give_their_memory_back_and_go_with_their_page(self):
        # What is measured is the memory the allocator gives back, which AddressSanitizer would
        # keep in its quarantine of freed blocks (up to 256 MiB) in a sanitised build; nothing
        # else of its checks changes (the option means nothing to other builds).
        asan_options = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=0"]))
        self.start(env={"ASAN_OPTIONS": asan_options})
        # A 4096 × 4096 grey PNG: small on disk, 64 MiB of RGBA once decoded.
        large = Path(self.session.home) / "large.png"
        large.write_bytes(png(4096, 4096, (b"\0" + b"\x80" * 4096) * 4096))
        baseline = self.rss()
        made = self.driver.run([call("large", "image", "from_path", {"path": str(large)})], timeout=60)["large"]
        self.assertIsInstance(made.get("ok"), int, made)
        held = self.rss()
        self.assertGreater(held - baseline, 60 << 20)
        self.assertEqual(self.driver.run([call("close", "resources", "close", {"rid": made["ok"]})])["close"], {"ok": None})
        self.assert_rss_falls_below(baseline + (16 << 20))

        # A 100 MB buffer is refused and not kept.
        refused = self.driver.run([call("100 MB", "image", "from_bytes", {"$zeros": 100_000_000})], timeout=60)["100 MB"]
        self.assertIn("larger than the limit", refused["error"])
        self.assert_rss_falls_below(baseline + (32 << 20))

        # Images made by a page are released when the page is replaced.
        kept = self.driver.run([call("large", "image", "from_path", {"path": str(large)})], reload=True, timeout=60)["large"]
        after = self.driver.run([call("size", "image", "size", {"rid": kept["ok"]})], timeout=60)
        self.assertEqual(after["size"], {"error": f"resource id {kept['ok']} not found"})
        self.assert_rss_falls_below(baseline + (32 << 20))


if __name__ == "__main__":
    import unittest
    unittest.main()
