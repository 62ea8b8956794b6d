"""What the page may do and what it gets: navigation, new windows, downloads, media capture, file
uploads, drag and drop, page dialogs and a crashed web process, driven with real input against
the loopback chat service."""

import json
import os
import signal
import subprocess
import time

from harness import PORT, WALK_WINDOW, SessionTest, SharedSessionTest, page

HOME_ORIGIN = f"http://127.0.0.1:{PORT}"
OTHER_ORIGIN = f"http://localhost:{PORT}"

# A page whose whole area is one element, so that a click anywhere in the window lands on it.
FULL = "position:fixed;inset:0;width:100%;height:100%;margin:0;display:block"

LIFECYCLE_SCRIPT = """
<script>
addEventListener('pageshow', () => report('shown', { origin: location.origin }));
addEventListener('pagehide', () => report('hidden'));
</script>"""


class PageSessionTest(SessionTest):
    """Helpers for tests that click and drag in the main window."""

    def open(self, body, path="/", env=None):
        self.session.fixture.pages[path] = page(LIFECYCLE_SCRIPT + body)
        self.show(path, env=env)
        self.wait_for("shown")
        self.window = self.session.main_window()

    def content_origin(self):
        """Screen position of the web view's top-left corner."""
        return self.session.content_origin(self.window)

    def click_content(self, cx=665, cy=410, button="1"):
        left, top = self.content_origin()
        self.session.x("xdotool", "mousemove", str(left + cx), str(top + cy), "click", button)

    def visible_windows(self):
        """Titles of the top-level windows the window manager shows (not tooltips or menus)."""
        listed = self.session.x("xprop", "-root", "_NET_CLIENT_LIST", check=False)
        ids = listed.split("#", 1)[1].replace(",", " ").split() if "#" in listed else []
        return [self.session.x("xdotool", "getwindowname", i, check=False).strip() for i in ids]

    def assert_only_the_main_window(self):
        self.assertEqual(self.visible_windows(), ["Quorvel"])

    def settle(self, seconds=1.5):
        time.sleep(seconds)


class NavigationTest(PageSessionTest):

    def test_a_plain_link_to_another_origin_navigates_and_the_back_button_returns(self):
        self.session.fixture.pages["/elsewhere"] = page(LIFECYCLE_SCRIPT + "<p>another site</p>")
        self.open(f"<a href='{OTHER_ORIGIN}/elsewhere' style='{FULL}'>away</a>")

        self.click_content()
        self.wait_for("shown", origin=OTHER_ORIGIN, page="/elsewhere")

        self.click_content(button="8")
        shown = self.session.fixture.wait_for(
            lambda r: r["kind"] == "shown" and r["page"] == "/" and r is not self.reports("shown")[0],
            what="the first page shown again")
        self.assertEqual(shown["origin"], HOME_ORIGIN)
        self.assert_only_the_main_window()

    def test_window_open_returns_null_for_any_address_and_opens_no_window(self):
        targets = [f"{OTHER_ORIGIN}/popup", "/popup", "about:blank", "data:text/html,<p>popup</p>", "", "not a url"]
        self.open(f"""
<button id="b" style="{FULL}">open</button>
<script>
document.getElementById('b').addEventListener('click', () => {{
  const results = {targets!r}.map(url => {{
    try {{ return window.open(url) === null ? 'null' : 'window'; }} catch (e) {{ return 'threw ' + e.name; }}
  }});
  report('opened', {{ results: results }});
}});
</script>""")

        self.click_content()
        opened = self.wait_for("opened")
        self.assertEqual(opened["results"], ["null"] * len(targets))
        self.settle()
        self.assert_only_the_main_window()
        self.assertNotIn("/popup", self.session.fixture.requests)
        self.assertEqual(self.reports("hidden"), [])

    def test_links_to_a_new_window_open_nothing_and_leave_the_page_where_it_is(self):
        links = {
            "https": f"{OTHER_ORIGIN}/popup",
            "blob": "blob-url",
            "data": "data:text/html,<p>popup</p>",
        }
        rows = "".join(
            f"<a id='{name}' target='_blank' href='{href}' style='display:block;height:200px'>{name}</a>"
            for name, href in links.items())
        self.open(rows + """
<script>
const blob = URL.createObjectURL(new Blob(['<p>popup</p>'], { type: 'text/html' }));
document.getElementById('blob').href = blob;
document.addEventListener('click', e => report('clicked', { id: e.target.id }));
</script>""")

        for index, name in enumerate(links):
            with self.subTest(link=name):
                self.click_content(cy=100 + 200 * index)
                self.wait_for("clicked", id=name)
                self.settle()
                self.assert_only_the_main_window()
                self.assertEqual(self.reports("hidden"), [])
        self.assertNotIn("/popup", self.session.fixture.requests)


class DownloadTest(PageSessionTest):

    MARKER = "quorvel-download-marker-5d41"

    REFUSAL = "a download was refused, nothing is saved"

    def test_download_links_and_attachments_save_nothing_and_show_no_error(self):
        fixture = self.session.fixture
        fixture.pages["/file.txt"] = self.MARKER + " download attribute"
        fixture.pages["/attachment"] = self.MARKER + " attachment"
        fixture.headers_for["/attachment"] = [("Content-Disposition", 'attachment; filename="report.html"')]
        fixture.pages["/binary"] = self.MARKER + " unknown type"
        fixture.content_types["/binary"] = "application/x-quorvel-unknown"
        # Where each link must be seen to have arrived: at the server, or at the shell's refusal of
        # a download (the engine may cancel a download-attribute link before it requests anything).
        links = [("download", "/file.txt", "download='saved.txt'", {"refused"}),
                 ("attachment", "/attachment", "", {"requested", "refused"}),
                 ("binary", "/binary", "", {"requested"})]
        # A refusal is no error: it shows only among the debug messages, which GLib writes to
        # standard output when asked to.
        env = self.session.environment()
        env["G_MESSAGES_DEBUG"] = "quorvel"
        self.open("".join(f"<a id='{name}' href='{path}' {extra} style='display:block;height:200px'>{name}</a>"
                          for name, path, extra, _ in links)
                  + "<script>document.addEventListener('click', e => report('clicked', { id: e.target.id }));</script>",
                  env=env)

        def refusals():
            return sum(1 for line in self.session.stdout_of().splitlines() if "quorvel-DEBUG" in line and self.REFUSAL in line)

        for index, (name, path, _, arrivals) in enumerate(links):
            with self.subTest(link=name):
                refused_before = refusals()
                self.click_content(cy=100 + 200 * index)
                self.wait_for("clicked", id=name)

                def arrived():
                    seen = set()
                    if path in fixture.requests:
                        seen.add("requested")
                    if refusals() > refused_before:
                        seen.add("refused")
                    return seen

                deadline = time.monotonic() + 10
                while not arrivals <= arrived() and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertLessEqual(arrivals, arrived())
                self.settle()
                self.assert_only_the_main_window()
                self.assertEqual(self.reports("hidden"), [])
        self.assertEqual(self._files_containing(self.MARKER), [])
        self.assertGreater(refusals(), 0)
        self.assertNotIn(self.REFUSAL, self.session.stderr_of())

    def _files_containing(self, text):
        found = []
        for root, _, names in os.walk(self.session.home):
            if root.startswith(self.session.logs):
                continue
            for name in names:
                path = os.path.join(root, name)
                try:
                    with open(path, "rb") as f:
                        if text.encode() in f.read():
                            found.append(path)
                except OSError:
                    pass
        return found


class MediaCaptureTest(PageSessionTest, SharedSessionTest):

    def test_microphone_and_camera_are_granted_without_a_prompt(self):
        cases = [{"audio": True}, {"video": True}, {"audio": True, "video": True}]
        self.open(f"""
<script>
(async () => {{
  const results = [];
  for (const constraints of {json.dumps(cases)}) {{
    try {{
      const stream = await navigator.mediaDevices.getUserMedia(constraints);
      results.push(stream.getTracks().map(t => t.kind + ':' + t.readyState).sort());
      stream.getTracks().forEach(t => t.stop());
    }} catch (e) {{
      results.push('rejected ' + e.name);
    }}
  }}
  const labels = (await navigator.mediaDevices.enumerateDevices()).map(d => d.kind + ':' + (d.label ? 'named' : 'unnamed'));
  report('media', {{ results: results, labels: labels }});
}})();
</script>""")
        media = self.wait_for("media")
        self.assertEqual(media["results"], [["audio:live"], ["video:live"], ["audio:live", "video:live"]])
        self.assertIn("audioinput:named", media["labels"])
        self.assertNotIn("audioinput:unnamed", media["labels"])
        self.assert_only_the_main_window()

    def test_screen_capture_is_denied_without_a_prompt(self):
        # The test build's simulated capture devices include a screen, so only the permission
        # stands between the page and it. The engine asks for the permission only with a user
        # gesture: the click.
        self.open(f"""
<button id="b" style="{FULL}">share the screen</button>
<script>
document.getElementById('b').addEventListener('click', async () => {{
  try {{
    const stream = await navigator.mediaDevices.getDisplayMedia({{ video: true }});
    report('screen', {{ result: stream.getTracks().map(t => t.kind + ':' + t.readyState) }});
    stream.getTracks().forEach(t => t.stop());
  }} catch (e) {{
    report('screen', {{ result: 'rejected ' + e.name }});
  }}
}});
</script>""")
        self.click_content()
        self.assertEqual(self.wait_for("screen")["result"], "rejected NotAllowedError")
        self.assert_only_the_main_window()

    def test_permissions_other_than_capture_are_denied_without_a_prompt(self):
        self.open("""
<script>
(async () => {
  const notification = await Notification.requestPermission();
  const geolocation = await new Promise(resolve => navigator.geolocation.getCurrentPosition(
    () => resolve('granted'), e => resolve('error ' + e.code), { timeout: 5000 }));
  report('permissions', { notification: notification, geolocation: geolocation });
})();
</script>""")
        permissions = self.wait_for("permissions")
        self.assertEqual(permissions["notification"], "denied")
        self.assertEqual(permissions["geolocation"], "error 1")  # PERMISSION_DENIED
        self.assert_only_the_main_window()


# Prints, over the accessibility bus, what the window with the given title shows: each showing
# accessible as [role, name, states, text, rows, selected rows] (the states that say where the keys
# go; the text of editable text only; the rows of a table only), the window itself first. A
# table's cells are not visited: the toolkit prints criticals for cell accessibles that outlive
# their dialog.
SHOWN_ACCESSIBLES = r"""
import json, sys
import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi

STATES = {Atspi.StateType.ACTIVE: 'active', Atspi.StateType.FOCUSED: 'focused', Atspi.StateType.CHECKED: 'checked'}
TABLES = (Atspi.Role.TABLE, Atspi.Role.TREE_TABLE)

def shown(node, found):
    if node is None:
        return
    states = node.get_state_set()
    if not states.contains(Atspi.StateType.SHOWING):
        return
    role = node.get_role()
    text = rows = selected = None
    if states.contains(Atspi.StateType.EDITABLE) and role == Atspi.Role.TEXT:
        text = Atspi.Text.get_text(node, 0, -1)
    if role in TABLES:
        rows, selected = Atspi.Table.get_n_rows(node), Atspi.Table.get_n_selected_rows(node)
    found.append([node.get_role_name(), node.get_name(), [name for state, name in STATES.items() if states.contains(state)],
                  text, rows, selected])
    if role not in TABLES:
        for index in range(node.get_child_count()):
            shown(node.get_child_at_index(index), found)

walk = shown
""" + WALK_WINDOW


class FileUploadTest(PageSessionTest):
    """The file chooser is driven with keys; before each key the test waits, over the accessibility
    bus, for the dialog to be where that key does its part."""

    def _open_input(self, attributes, chooser_title="Open", watched=True):
        """Opens the page's file input and returns the chooser's window; `watched`, the chooser
        is watched over the accessibility bus (on a session bus of its own)."""
        # Known fault, not yet mended: the file chooser dialog is sometimes still handed the rest
        # of the Return key that answered it.
        self.allow_criticals(r"Gtk-CRITICAL \*\*: .*gtk_widget_event: assertion 'WIDGET_REALIZED_FOR_EVENT",
                             "the Return key that chose the file reaches the answered dialog")
        self.uploads = os.path.join(self.session.home, "uploads")
        os.makedirs(self.uploads)
        for name in ("one.txt", "two.txt"):
            with open(os.path.join(self.uploads, name), "w") as f:
                f.write(name)
        if watched:
            self.session.start_session_bus()
            # The toolkit's accessibility code, on only while the test watches, now and then looks
            # at the answered dialog's accessibles as the dialog goes away.
            for critical in (r"Atk-CRITICAL \*\*: .*atk_state_set_contains_state: assertion 'ATK_IS_STATE_SET \(set\)'",
                             r"Gtk-CRITICAL \*\*: .*gtk_container_forall: assertion 'GTK_IS_CONTAINER \(container\)'",
                             r"GLib-GObject-CRITICAL \*\*: .*g_object_unref: assertion 'G_IS_OBJECT \(object\)'"):
                self.allow_criticals(critical, "the accessibility bridge meets the answered dialog's accessibles")
        self.env = self.session.environment()
        if watched:
            del self.env["NO_AT_BRIDGE"]
        self.open(f"""
<input type="file" id="f" {attributes} style="{FULL}">
<script>
const input = document.getElementById('f');
input.addEventListener('change', () => report('files', {{ names: [...input.files].map(f => f.name).sort(),
  paths: [...input.files].map(f => f.webkitRelativePath).sort() }}));
input.addEventListener('cancel', () => report('cancelled'));
</script>""", env=self.env)
        self.click_content()
        self.chooser_title = chooser_title
        return self._chooser(chooser_title)

    def _chooser(self, title="Open"):
        """Waits for the chooser's window to show and to have the keyboard."""
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            found = self.session.x("xdotool", "search", "--onlyvisible", "--name", f"^{title}$", check=False).split()
            if found and self.session.x("xdotool", "getactivewindow", check=False).strip() in found:
                return found[0]
            time.sleep(0.05)
        self.fail(f"no {title!r} chooser appeared with the keyboard; windows: {self.visible_windows()}")

    def _shown(self):
        """What the chooser shows, as SHOWN_ACCESSIBLES prints it; None while it cannot be read."""
        result = subprocess.run(["/usr/bin/python3", "-c", SHOWN_ACCESSIBLES, self.chooser_title], env=self.env,
                                capture_output=True, text=True, timeout=30)
        return json.loads(result.stdout) if result.returncode == 0 else None

    def _until_shown(self, condition, what, timeout=30):
        """Polls what the chooser shows until `condition` holds for it."""
        deadline = time.monotonic() + timeout
        while True:
            shown = self._shown()
            if shown is not None and condition(shown):
                return shown
            if time.monotonic() > deadline:
                self.fail(f"the chooser never showed {what}; it shows: {shown}")
            time.sleep(0.1)

    @staticmethod
    def _focused_text(shown):
        """The text of the focused editable field, or None when the keys go elsewhere."""
        return next((text for _, _, states, text, _, _ in shown if text is not None and "focused" in states), None)

    @staticmethod
    def _file_list(shown):
        """The rows and the selected rows of the list of files, or (None, None) while none shows."""
        return next(((rows, selected) for _, _, _, _, rows, selected in shown if rows is not None), (None, None))

    def _go_to(self, folder):
        """Types the folder's path, with its "/", into the location field and goes there with
        Return. A moment after the "/" the field may open its list of the folder's contents, which
        then takes the Return for itself and closes: Return is pressed again while the chooser
        still shows another folder."""
        self.session.x("xdotool", "key", "ctrl+l")
        self._until_shown(lambda shown: self._focused_text(shown) is not None, "its location field with the keyboard")
        self.session.x("xdotool", "type", "--delay", "20", folder + "/")
        self._until_shown(lambda shown: (self._focused_text(shown) or "").startswith(folder + "/"),
                          f"{folder}/ typed in its location field")
        files = len(os.listdir(folder))
        for attempt in range(3):
            self.session.x("xdotool", "key", "Return")
            try:
                self._until_shown(lambda shown: self._file_list(shown)[0] == files, f"the files of {folder}", timeout=5)
                return
            except AssertionError:
                if attempt == 2:
                    raise

    def _select_all_and_open(self, count):
        self.session.x("xdotool", "key", "ctrl+a")
        self._until_shown(lambda shown: (self._file_list(shown)[1] or 0) >= count, f"{count} files selected")
        self.session.x("xdotool", "key", "Return")

    def test_choosing_two_files_hands_both_to_a_multiple_input(self):
        self._open_input("multiple accept='image/png,.png'")
        self._go_to(self.uploads)
        self._select_all_and_open(2)
        self.assertEqual(self.wait_for("files")["names"], ["one.txt", "two.txt"])
        self.assert_only_the_main_window()

    def test_an_input_without_multiple_gets_one_file(self):
        self._open_input("")
        self._go_to(self.uploads)
        self._select_all_and_open(1)
        self.assertEqual(len(self.wait_for("files")["names"]), 1)

    def test_cancelling_hands_no_files(self):
        self._open_input("multiple", watched=False)
        self.session.x("xdotool", "key", "Escape")
        self.wait_for("cancelled")
        self.settle(0.5)
        self.assertEqual(self.reports("files"), [])
        self.assert_only_the_main_window()

    def test_a_directory_input_chooses_a_folder_whose_files_reach_the_page(self):
        # Not watched: with a session bus, the sanitised build's LeakSanitizer reports blocks
        # lost in GIO's content-type guessing in this case, so it keeps its pauses.
        self._open_input("webkitdirectory", chooser_title="Select Folder", watched=False)
        # Home, then the folder's name in the location entry: Return chooses it.
        self.session.x("xdotool", "key", "alt+Home")
        time.sleep(0.8)
        self.session.x("xdotool", "key", "ctrl+l")
        time.sleep(0.3)
        self.session.x("xdotool", "type", "--delay", "20", "uploads")
        time.sleep(0.5)
        self.session.x("xdotool", "key", "Return")
        files = self.wait_for("files")
        self.assertEqual(files["names"], ["one.txt", "two.txt"])
        self.assertEqual(files["paths"], ["uploads/one.txt", "uploads/two.txt"])


class PageDialogTest(PageSessionTest, SharedSessionTest):

    def test_alert_confirm_and_prompt_show_nothing_and_answer_at_once(self):
        self.open("""
<script>
addEventListener('load', () => {
  const started = performance.now();
  const alerted = alert('hello');
  const confirmed = confirm('sure?');
  const prompted = prompt('name?', 'default');
  report('dialogs', { alert: alerted === undefined ? 'undefined' : 'other', confirm: confirmed, prompt: prompted,
    blocked: performance.now() - started > 5000 });
});
</script>""")
        dialogs = self.wait_for("dialogs")
        self.assertEqual((dialogs["alert"], dialogs["confirm"], dialogs["prompt"], dialogs["blocked"]),
                         ("undefined", False, None, False))
        self.assert_only_the_main_window()

    def test_a_before_unload_question_does_not_keep_the_user_on_the_page(self):
        self.session.fixture.pages["/next"] = page(LIFECYCLE_SCRIPT)
        self.open(f"""
<a href="/next" style="{FULL}">next</a>
<script>
addEventListener('beforeunload', e => {{ e.preventDefault(); e.returnValue = 'stay'; report('asked'); }});
</script>""")
        # The click is the user gesture without which the engine asks no before-unload question.
        self.click_content()
        self.wait_for("shown", page="/next")
        self.assertEqual(len(self.reports("asked")), 1)
        self.assert_only_the_main_window()


class DragAndDropTest(PageSessionTest):

    # Every report of the page is numbered in the order the page sent it: the shell's reports are
    # evaluated in the order of the drag's phases, but each is a fetch of its own and may reach
    # the fixture before an earlier one.
    NUMBERED_REPORTS = """
<script>
const sendReport = report;
let reportsSent = 0;
report = (kind, data) => sendReport(kind, Object.assign({ seq: reportsSent++ }, data));
</script>"""

    PAGE_DRAG_EVENTS = """
<script>
for (const type of ['dragenter', 'dragover', 'drop', 'dragleave'])
  document.addEventListener(type, e => { e.preventDefault(); report('page-drag', { type: e.type }); });
</script>"""

    def _until(self, condition, what, timeout=20.0):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                self.fail(f"{what} did not happen; reports: {self.session.fixture.reports}")
            time.sleep(0.05)

    def _drag(self, steps, release=True):
        """Presses the button at the first point, moves through the others and releases it (or
        leaves it held). Each point comes with a condition, (point, condition, what), polled before
        the pointer moves on (or is released): what must have followed the press or the move
        there."""
        (point, condition, what), *moves = steps
        self.session.x("xdotool", "mousemove", str(point[0]), str(point[1]), "mousedown", "1")
        self._until(condition, what)
        for point, condition, what in moves:
            self.session.x("xdotool", "mousemove", str(point[0]), str(point[1]))
            self._until(condition, what)
        if release:
            self.session.x("xdotool", "mouseup", "1")

    def _showing_a_drag_icon(self):
        """A drag condition: the application shows a drag icon, which the toolkit does from the
        moment it has started a drag."""
        windows = self.session.x("xdotool", "search", "--onlyvisible", "--pid", str(self.session.app.pid), check=False)
        return any("_NET_WM_WINDOW_TYPE_DND" in self.session.x("xprop", "-id", window, "_NET_WM_WINDOW_TYPE", check=False)
                   for window in windows.split())

    def _source_said(self, line):
        """A drag condition: the drag source has printed `line` once more than it had when the
        condition was made."""
        def said():
            return self.session.stdout_of("drag-source").splitlines().count(line)
        before = said()
        return lambda: said() > before

    def _shell_drag_at(self, x, y):
        """A drag condition: the shell has reported the drag entering or moving over the page at
        (x, y) of the web view."""
        return lambda: any(r["phase"] in ("enter", "over") and abs(r["x"] - x) <= 2 and abs(r["y"] - y) <= 2
                           for r in self.reports("shell-drag"))

    def _shell_drag_phases_through(self, last):
        """The phases of the shell's drag reports up to and including the report `last`, in the
        order the page sent them, once every one of them has arrived."""
        def all_arrived():
            return {r["seq"] for r in self.session.fixture.reports if "seq" in r} >= set(range(last["seq"] + 1))
        self._until(all_arrived, "the arrival of every report sent before the last drag phase")
        return [r["phase"] for r in sorted(self.reports("shell-drag"), key=lambda r: r["seq"]) if r["seq"] <= last["seq"]]

    def _open_with_drag_source(self, paths):
        """Opens the drop page, starts the drag-source window offering `paths` and returns the
        screen point at its centre, where a drag starts."""
        self.open("<p>drop here</p>" + self.NUMBERED_REPORTS + self.PAGE_DRAG_EVENTS)
        self.session._spawn([os.environ["QUORVEL_DRAG_SOURCE_BIN"], *paths], "drag-source")
        source = self.session.x("xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quorvel drag source$").split()[0]
        sx, sy, sw, sh = self.session.window_geometry(source)
        return (sx + sw // 2, sy + sh // 2)

    def _source_steps(self, start):
        """The first steps of a drag from the source: pressed, then moved far enough to start it."""
        return [(start, self._source_said("pressed"), "the press on the drag source"),
                ((start[0] + 20, start[1] + 20), self._source_said("drag-begin"), "the start of the drag")]

    def test_files_dragged_from_another_application_reach_the_shell_not_the_page(self):
        files = [os.path.join(self.session.home, name) for name in ("a file.txt", "b.txt")]
        for path in files:
            with open(path, "w") as f:
                f.write("dragged")
        start = self._open_with_drag_source(files)
        left, top = self.content_origin()
        ended = self._source_said("drag-end")

        self._drag(self._source_steps(start) + [
            ((left + 300, top + 200), self._shell_drag_at(300, 200), "the drag over the page at 300, 200"),
            ((left + 600, top + 400), self._shell_drag_at(600, 400), "the drag over the page at 600, 400")])

        drop = self.wait_for("shell-drag", phase="drop")
        enter = self.wait_for("shell-drag", phase="enter")
        self.assertEqual((enter["window"], enter["paths"]), ("main", files))
        self.assertEqual(drop["paths"], files)
        self.assertAlmostEqual(drop["x"], 600, delta=2)
        self.assertAlmostEqual(drop["y"], 400, delta=2)
        phases = self._shell_drag_phases_through(drop)
        self.assertEqual(phases[0], "enter")
        self.assertEqual(phases[-1], "drop")
        self.assertIn("over", phases)
        self.assertNotIn("leave", phases)
        self._until(ended, "the end of the drag at the source")
        self.settle(0.5)
        self.assertEqual([r["phase"] for r in self.reports("shell-drag") if r["seq"] > drop["seq"]], [])
        self.assertEqual(self.reports("page-drag"), [])

    def test_a_drag_that_leaves_the_window_is_reported_as_leaving(self):
        path = os.path.join(self.session.home, "c.txt")
        with open(path, "w") as f:
            f.write("dragged")
        start = self._open_with_drag_source([path])
        left, top = self.content_origin()
        ended = self._source_said("drag-end")

        self._drag(self._source_steps(start) + [
            ((left + 300, top + 300), self._shell_drag_at(300, 300), "the drag over the page at 300, 300"),
            ((left + 400, top + 350), self._shell_drag_at(400, 350), "the drag over the page at 400, 350"),
            (start, lambda: any(r["phase"] == "leave" for r in self.reports("shell-drag")), "the drag leaving the window")])

        leave = self.wait_for("shell-drag", phase="leave")
        phases = self._shell_drag_phases_through(leave)
        self.assertEqual(phases[0], "enter")
        self.assertEqual(phases[-1], "leave")
        self._until(ended, "the end of the drag at the source")
        self.assertNotIn("drop", [r["phase"] for r in self.reports("shell-drag")])
        self.assertEqual(self.reports("page-drag"), [])

    def test_a_drag_inside_the_page_still_works(self):
        self.open("""
<div id="source" draggable="true" style="position:fixed;left:50px;top:50px;width:200px;height:100px">drag me</div>
<div id="target" style="position:fixed;left:700px;top:400px;width:300px;height:300px">drop here</div>
<script>
const target = document.getElementById('target');
const source = document.getElementById('source');
let dragged = false;
source.addEventListener('mousedown', () => report('page-pressed'));
source.addEventListener('dragstart', e => e.dataTransfer.setData('text/plain', 'hello'));
source.addEventListener('drag', () => report('page-drag-step'));
target.addEventListener('dragover', e => {
  e.preventDefault();
  if (!dragged) { dragged = true; report('page-dragged-over-target'); }
});
target.addEventListener('drop', e => { e.preventDefault(); report('page-drop', { text: e.dataTransfer.getData('text/plain') }); });
</script>""")
        left, top = self.content_origin()
        self._drag([((left + 150, top + 100), lambda: self.reports("page-pressed"), "the press on the source"),
                    ((left + 170, top + 110), self._showing_a_drag_icon, "the start of the drag")], release=False)
        # Each move is one step of the engine's drag, which the source hears as "drag": the first
        # steps enter the page and the target, and only a later one is over the target, where it
        # may be dropped.
        for step in range(8):
            if self.reports("page-dragged-over-target"):
                break
            steps = len(self.reports("page-drag-step"))
            self.session.x("xdotool", "mousemove", str(left + 850 + step % 2), str(top + 550))
            self._until(lambda: len(self.reports("page-drag-step")) > steps or self.reports("page-dragged-over-target"),
                        f"step {step} of the drag")
        else:
            self.fail(f"eight steps of the drag never went over its target; reports: {self.session.fixture.reports}")
        self.session.x("xdotool", "mouseup", "1")
        self.assertEqual(self.wait_for("page-drop")["text"], "hello")
        self.assertEqual(self.reports("shell-drag"), [])


class WebProcessTest(PageSessionTest):

    def test_killing_the_web_process_leaves_the_application_and_its_window(self):
        self.open("<p>chat</p>")
        web_processes = self.session.child_processes("WebKitWebProces")
        self.assertTrue(web_processes, "no web process found")
        requests_before = self.session.fixture.requests.count("/")
        for pid in web_processes:
            os.kill(pid, signal.SIGKILL)
        self.settle(3)
        self.assertIsNone(self.session.app.poll())
        self.assertEqual(self.visible_windows(), ["Quorvel"])
        # Nothing reloads the page.
        self.assertEqual(self.session.fixture.requests.count("/"), requests_before)
