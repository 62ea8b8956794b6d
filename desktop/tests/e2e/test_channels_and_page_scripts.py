"""Channels and the plugins' page scripts with the real executable: a stream of small and large
channel messages on a local page, window.print on the remote and the starter page, drag regions
pressed with the real mouse, and Control-plus on a window that has no zoom shortcuts."""

import json
import os
import time

from harness import SessionTest, SharedSessionTest, page

PRINT_REFUSAL = "Command plugin:webview|print not allowed by ACL"
KIB = 1024
MIB = 1024 * 1024

# Small and large messages of each kind, the thresholds on both sides, small ones after large
# ones so that they overtake them.
STREAM = [
    {"kind": "json", "size": 1 * KIB},
    {"kind": "raw", "size": 1023},
    {"kind": "raw", "size": 1 * KIB},
    {"kind": "json", "size": 8191},
    {"kind": "json", "size": 8192},
    {"kind": "raw", "size": 64 * KIB},
    {"kind": "json", "size": 64 * KIB},
    {"kind": "raw", "size": 1 * MIB},
    {"kind": "json", "size": 1 * MIB},
    {"kind": "raw", "size": 8 * MIB},
    {"kind": "json", "size": 8 * MIB},
    {"kind": "json", "size": 30},
    {"kind": "raw", "size": 10},
]


def fetched(message):
    return message["size"] >= (8192 if message["kind"] == "json" else 1024)


# Watches the transport: every invocation the page scripts send over the "ipc" scheme, with the
# answer the native side gave. Only the watched test builds let a page see the bridge's fetches
# (transport_watch.js), so this sees real requests.
IPC_WATCH = """
window.__ipc = [];
(function () {
  const realFetch = window.__e2eRealFetch;
  window.__e2eFetch = function (input, init) {
    const promise = realFetch.apply(this, arguments);
    const url = String(input);
    if (url.startsWith('ipc://')) {
      const entry = { command: decodeURIComponent(url.slice('ipc://localhost/'.length)),
                      channelId: new Headers((init && init.headers) || {}).get('Quorvel-Channel-Id') };
      window.__ipc.push(entry);
      entry.answered = promise.then((response) => response.clone().text().then((text) => {
        entry.status = response.headers.get('Quorvel-Response-Status');
        entry.type = response.headers.get('content-type');
        entry.body = text.length > 200 ? text.length : text;
      }));
    }
    return promise;
  };
})();
async function ipcLog() {
  await Promise.all(window.__ipc.map((entry) => entry.answered));
  return window.__ipc.map(({ answered, ...rest }) => rest);
}
"""

STREAM_TEST = IPC_WATCH + """
const bridge = window.__QUORVEL__;
const errors = [];
const originalError = console.error;
console.error = (...args) => { errors.push(args.map(String).join(' ')); originalError.apply(console, args); };

function describe(message, index) {
  if (message instanceof ArrayBuffer) {
    const bytes = new Uint8Array(message);
    let intact = true;
    for (let i = 0; i < bytes.length; i++) if (bytes[i] !== (index * 7 + i) % 251) { intact = false; break; }
    return { kind: 'raw', size: bytes.length, intact: intact };
  }
  const intact = message.k === index && /^x*$/.test(message.fill);
  return { kind: 'json', size: JSON.stringify(message).length, intact: intact };
}

// Runs one stream and collects its messages by index until the end value and every message
// before it have arrived.
function runStream(messages) {
  return new Promise((resolve) => {
    const arrival = [];
    const byIndex = new Map();
    let end = null;
    let answer = null;
    const finish = () => {
      if (end === null || byIndex.size < end || answer === null) return;
      resolve({ answer: answer, end: end, arrival: arrival,
                ordered: Array.from({ length: end }, (_, i) => byIndex.get(i)) });
    };
    const id = bridge.transformCallback((data) => {
      if (data.end) end = data.index;
      else { arrival.push(data.index); byIndex.set(data.index, describe(data.message, data.index)); }
      finish();
    });
    bridge.invoke('e2e_stream', { onMessage: '__CHANNEL__:' + id, messages: messages }).then(
      (value) => { answer = value; finish(); }, (error) => { answer = { error: error }; finish(); });
  });
}

async function outcome(promise) {
  try { return { ok: await promise }; } catch (error) { return { error: error }; }
}
const fetchData = (headers) => bridge.invoke('plugin:__channel__|fetch', null, headers ? { headers: headers } : undefined);

(async () => {
  try {
    const stream = await runStream(@STREAM@);
    const log = await ipcLog();

    // Another stream whose one large message the page takes first: the channel's own fetch then
    // finds nothing and goes to console.error, and the channel's callback never sees it.
    window.__ipc.length = 0;
    const realFetch = window.__e2eFetch;
    let stolen = null;
    let stealing = false;
    window.__e2eFetch = function (input, init) {
      const id = new Headers((init && init.headers) || {}).get('Quorvel-Channel-Id');
      if (id === null || stealing) return realFetch.apply(this, arguments);
      stealing = true;
      stolen = fetchData({ 'Quorvel-Channel-Id': id }).then((data) => ({ id: id, size: data.byteLength }));
      return stolen.then(() => realFetch(input, init));
    };
    const partial = await Promise.race([
      runStream([{ kind: 'raw', size: 2048 }, { kind: 'json', size: 20 }]),
      new Promise((resolve) => setTimeout(() => resolve('incomplete'), 3000)),
    ]);
    const stolenData = await stolen;
    await new Promise((resolve) => setTimeout(resolve, 300));
    window.__e2eFetch = realFetch;

    const hostile = {
      missing: await outcome(fetchData(null)),
      again: await outcome(fetchData({ 'Quorvel-Channel-Id': stolenData.id })),
      guessed: await outcome(fetchData({ 'Quorvel-Channel-Id': '123456' })),
      huge: await outcome(fetchData({ 'Quorvel-Channel-Id': '9'.repeat(5000) })),
      text: await outcome(fetchData({ 'Quorvel-Channel-Id': 'abc' })),
      badChannel: await outcome(bridge.invoke('e2e_stream', { onMessage: 'channel-7', messages: [] })),
    };
    report('stream', { stream: stream, log: log, partial: partial, stolen: stolenData, errors: errors, hostile: hostile });
  } catch (error) {
    report('stream', { failure: String(error && error.stack || error) });
  }
})();
""".replace("@STREAM@", json.dumps(STREAM))

# A stream on a page whose Content-Security-Policy keeps it from the "ipc" scheme: the bridge
# sends over the message handler instead, the fetches of large messages included.
FALLBACK_STREAM_PAGE = page("""
<script>
addEventListener('load', async () => {
  const bridge = window.__QUORVEL__;
  const errors = [];
  console.error = (...args) => errors.push(args.map(String).join(' '));
  const received = [];
  let channel = 0;
  const ended = new Promise((resolve) => {
    channel = bridge.transformCallback((data) => {
      if (data.end) { resolve(data.index); return; }
      const message = data.message;
      if (message instanceof ArrayBuffer)
        received[data.index] = { kind: 'buffer', size: message.byteLength, second: new Uint8Array(message)[1] };
      else if (Array.isArray(message))
        received[data.index] = { kind: 'array', size: message.length, second: message[1] };
      else
        received[data.index] = { kind: 'json', size: JSON.stringify(message).length, k: message.k };
    });
  });
  const messages = [{ kind: 'raw', size: 2048 }, { kind: 'json', size: 9000 }, { kind: 'json', size: 20 }, { kind: 'raw', size: 100 }];
  const answer = await bridge.invoke('e2e_stream', { onMessage: '__CHANNEL__:' + channel, messages: messages });
  const end = await ended;
  await new Promise((resolve) => setTimeout(resolve, 1000));
  report('fallback-stream', { answer: answer, end: end, received: received, errors: errors });
});
</script>""")

# A page that never pulls its stored messages: it holds back every channel fetch, streams more
# 1 KiB messages than the store keeps, and then leaves for a second page, which guesses the first
# page's data identifiers and then streams normally.
HOARDING_PAGE = page("""
<script>
addEventListener('load', async () => {
  const bridge = window.__QUORVEL__;
  const held = [];
  const realFetch = window.__e2eRealFetch;
  window.__e2eFetch = function (input, init) {
    const id = new Headers((init && init.headers) || {}).get('Quorvel-Channel-Id');
    if (id === null) return realFetch.apply(this, arguments);
    held.push(Number(id));
    return new Promise(() => {});
  };
  let channel = 0;
  const ended = new Promise((resolve) => { channel = bridge.transformCallback((data) => { if (data.end) resolve(data.index); }); });
  const messages = Array.from({ length: @COUNT@ }, () => ({ kind: 'raw', size: 1024 }));
  const answer = await bridge.invoke('e2e_stream', { onMessage: '__CHANNEL__:' + channel, messages: messages });
  const end = await ended;
  held.sort((a, b) => a - b);
  const guesses = [held[0], held[held.length >> 1], held[held.length - 1], held[held.length - 1] + 1];
  report('hoard', { answer: answer, end: end, held: held.length, distinct: new Set(held).size });
  location.href = '/second?ids=' + guesses.join(',');
});
</script>""")

SECOND_PAGE = page("""
<script>
addEventListener('load', async () => {
  const bridge = window.__QUORVEL__;
  const ids = new URLSearchParams(location.search).get('ids').split(',');
  const guessed = [];
  for (const id of ids) {
    guessed.push(await bridge.invoke('plugin:__channel__|fetch', null, { headers: { 'Quorvel-Channel-Id': id } })
      .then((data) => 'read ' + (data.byteLength || JSON.stringify(data).length) + ' bytes', (error) => error));
  }
  const sizes = [];
  let channel = 0;
  const ended = new Promise((resolve) => {
    channel = bridge.transformCallback((data) => {
      if (data.end) resolve(data.index); else sizes[data.index] = data.message.byteLength;
    });
  });
  const messages = Array.from({ length: 5 }, () => ({ kind: 'raw', size: 4096 }));
  const answer = await bridge.invoke('e2e_stream', { onMessage: '__CHANNEL__:' + channel, messages: messages });
  const end = await ended;
  await new Promise((resolve) => setTimeout(resolve, 500));
  report('second', { guessed: guessed, answer: answer, end: end, sizes: sizes });
});
</script>""")

# What the process-wide store keeps at most, by count.
STORE_ENTRIES = 4096


# window.print in the page; then, when `frame` is an address, print() in a same-origin frame of it
# (sub-frames get none of the shell's scripts: there the engine's own print is called).
PRINT_TEST = """
(async () => {
  const outcome = {};
  try {
    const returned = window.print();
    outcome.isPromise = returned instanceof Promise;
    await returned.then((value) => { outcome.resolved = value === undefined ? 'undefined' : value; },
                        (error) => { outcome.rejected = error; });
    outcome.channelFetch = await window.__QUORVEL__.invoke('plugin:__channel__|fetch', null).then(
      () => 'answered', (error) => error);
    outcome.path = window.__QUORVEL__.plugins.path;
  } catch (error) {
    outcome.failure = String(error && error.stack || error);
  }
  report('print', outcome);
  const source = %(frame)s;
  if (source === null) return;
  const frame = document.createElement('iframe');
  frame.src = source;
  await new Promise((resolve) => { frame.onload = resolve; document.documentElement.appendChild(frame); });
  const returned = frame.contentWindow.print();
  report('frame-print', { returned: returned === undefined ? 'undefined' : String(returned) });
})();
"""


def print_test(frame_source=None):
    return PRINT_TEST % {"frame": json.dumps(frame_source)}


class ChannelStreamTest(SessionTest):

    def test_a_local_page_receives_small_and_large_messages_by_index(self):
        fixture = self.session.fixture
        fixture.pages["/local-test.js"] = STREAM_TEST
        fixture.content_types["/local-test.js"] = "text/javascript"
        self.session.launch(os.environ["QUORVEL_E2E_LOCAL_WATCHED_BIN"])
        report = fixture.wait_for(lambda r: r["kind"] == "stream", timeout=90, what="the stream")
        self.assertNotIn("failure", report)
        self.assertTrue(report["page"].startswith("quorvel://localhost/"), report["page"])

        stream = report["stream"]
        self.assertEqual(stream["answer"], {"failures": []})
        self.assertEqual(stream["end"], len(STREAM))
        expected = [{"kind": m["kind"], "size": m["size"], "intact": True} for m in STREAM]
        self.assertEqual(stream["ordered"], expected)
        self.assertEqual(sorted(stream["arrival"]), list(range(len(STREAM))))

        # Exactly the large messages were pulled over the "ipc" scheme, each once, and answered as
        # stored: JSON as JSON, raw bytes as bytes.
        fetches = [entry for entry in report["log"] if entry["command"] == "plugin:__channel__|fetch"]
        large = [m for m in STREAM if fetched(m)]
        self.assertEqual(len(fetches), len(large))
        self.assertEqual(len({entry["channelId"] for entry in fetches}), len(large))
        self.assertEqual(sorted(entry["type"] for entry in fetches),
                         sorted("application/json" if m["kind"] == "json" else "application/octet-stream" for m in large))
        self.assertTrue(all(entry["status"] == "ok" for entry in fetches), fetches)

        # The page took the stored message itself: the channel's fetch failed into console.error,
        # its callback missed index 0 and still got the small message and the end.
        self.assertEqual(report["stolen"]["size"], 2048)
        self.assertIn("data not found", report["errors"])
        self.assertEqual(report["partial"], "incomplete")

        hostile = report["hostile"]
        self.assertEqual(hostile["missing"], {"error": "missing channel id header"})
        for name in ("again", "guessed", "huge", "text"):
            self.assertEqual(hostile[name], {"error": "data not found"}, name)
        self.assertEqual(hostile["badChannel"],
                         {"error": "invalid args `onMessage` for command `e2e_stream`: invalid channel identifier"})


class ChannelFallbackTest(SessionTest):

    def test_a_page_kept_from_the_scheme_pulls_large_messages_over_the_message_handler(self):
        fixture = self.session.fixture
        fixture.pages["/"] = FALLBACK_STREAM_PAGE
        fixture.headers_for["/"] = [("Content-Security-Policy", "connect-src 'self'")]
        self.session.launch()
        report = fixture.wait_for(lambda r: r["kind"] == "fallback-stream", timeout=30, what="the stream")
        self.assertEqual(report["answer"], {"failures": []})
        self.assertEqual(report["end"], 4)
        # The second byte of message i is (7 i + 1) % 251; a JSON message carries its index as k.
        # Stored bytes come back as any bytes answer does on this transport, as an array of
        # numbers; bytes written into the script are a buffer on every transport.
        self.assertEqual(report["received"], [
            {"kind": "array", "size": 2048, "second": 1},
            {"kind": "json", "size": 9000, "k": 1},
            {"kind": "json", "size": 20, "k": 2},
            {"kind": "buffer", "size": 100, "second": 22},
        ])
        # Only the engine's refusals of the scheme reached the console, none of the bridge's.
        self.assertEqual([e for e in report["errors"] if "data not found" in e or "channel id" in e], [])


class ChannelStoreTest(SessionTest):

    def test_a_hoarding_page_fills_the_store_only_to_its_bound_and_the_next_page_reads_none_of_it(self):
        fixture = self.session.fixture
        fixture.pages["/"] = HOARDING_PAGE.replace("@COUNT@", str(STORE_ENTRIES + 4))
        fixture.pages["/second"] = SECOND_PAGE
        self.session.launch(os.environ["QUORVEL_E2E_WATCHED_BIN"])

        hoard = fixture.wait_for(lambda r: r["kind"] == "hoard", timeout=60, what="the hoarding page")
        full = "too many channel messages are waiting to be fetched"
        self.assertEqual(hoard["answer"], {"failures": [full] * 4})
        self.assertEqual(hoard["end"], STORE_ENTRIES)
        self.assertEqual((hoard["held"], hoard["distinct"]), (STORE_ENTRIES, STORE_ENTRIES))

        # The page that replaced it finds none of its data, and the store has room again: the
        # hoarded entries went when the second page committed.
        second = fixture.wait_for(lambda r: r["kind"] == "second", timeout=30, what="the second page")
        self.assertTrue(second["page"].startswith("/second"), second["page"])
        self.assertEqual(second["guessed"], ["data not found"] * 4)
        self.assertEqual(second["answer"], {"failures": []})
        self.assertEqual(second["end"], 5)
        self.assertEqual(second["sizes"], [4096] * 5)


class PrintChecks:
    """What the print tests look at, for the remote page's and the starter page's."""

    def _client_windows(self):
        """The top-level windows the window manager manages, by name: every dialog is one."""
        listed = self.session.x("xprop", "-root", "_NET_CLIENT_LIST")
        ids = [int(word.rstrip(","), 16) for word in listed.split("#", 1)[-1].split() if word.startswith("0x")]
        return {window: self.session.x("xdotool", "getwindowname", str(window), check=False).strip() for window in ids}

    def _assert_nothing_shown(self):
        main = int(self.session.main_window())
        # A print dialog would be a window of its own; give it time to appear.
        time.sleep(2)
        self.assertEqual(self._client_windows(), {main: "Quorvel"})

    def _print_on(self, local, frame_source=None):
        fixture = self.session.fixture
        if local:
            fixture.pages["/local-test.js"] = print_test(frame_source)
            fixture.content_types["/local-test.js"] = "text/javascript"
            self.session.launch(os.environ["QUORVEL_E2E_LOCAL_BIN"])
        else:
            fixture.pages["/"] = page("<script>%s</script>" % print_test(frame_source))
            fixture.pages["/frame"] = page("<p>frame</p>")
            self.show("/")
        report = fixture.wait_for(lambda r: r["kind"] == "print", what="the print outcome")
        self.assertEqual(report["page"].startswith("quorvel://localhost/"), local, report["page"])
        self.assertNotIn("failure", report)
        self.assertTrue(report["isPromise"])
        self.assertEqual(report["rejected"], PRINT_REFUSAL)
        self.assertNotIn("resolved", report)
        # The channel fetch command is never checked: the page hears the fetch's own error.
        self.assertEqual(report["channelFetch"], "missing channel id header")
        # The path plugin's script ran before this one.
        self.assertEqual(report["path"], {"sep": "/", "delimiter": ":"})
        return fixture


class PrintTest(PrintChecks, SharedSessionTest):
    """Print on the remote page, its tests sharing one launch."""

    def test_print_on_the_remote_page_is_refused_and_shows_nothing(self):
        self._print_on(local=False)
        self._assert_nothing_shown()

    def test_print_in_a_frame_of_the_remote_page_shows_nothing(self):
        fixture = self._print_on(local=False, frame_source="/frame")
        self.assertEqual(fixture.wait_for(lambda r: r["kind"] == "frame-print", what="the frame's print")["returned"], "undefined")
        self._assert_nothing_shown()


class StarterPagePrintTest(PrintChecks, SessionTest):
    """Print on the starter page of the local build."""

    def test_print_on_the_starter_page_is_refused_and_shows_nothing(self):
        self._print_on(local=True)
        self._assert_nothing_shown()

    def test_print_in_a_frame_of_the_starter_page_shows_nothing(self):
        fixture = self._print_on(local=True, frame_source="quorvel://localhost/index.html")
        self.assertEqual(fixture.wait_for(lambda r: r["kind"] == "frame-print", what="the frame's print")["returned"], "undefined")
        self._assert_nothing_shown()


# A drag region, one whose attribute is "false" and a plain element, each 200 × 100 at the top of
# the page. The page reports every mousedown and keydown that reaches its own window listeners,
# and on F2 what went out over the "ipc" scheme.
DRAG_PAGE = page("""
<style>
  body { margin: 0; }
  div { position: absolute; top: 0; width: 200px; height: 100px; }
</style>
<div id="region" data-quorvel-drag-region style="left: 0; background: #c33"></div>
<div id="off" data-quorvel-drag-region="false" style="left: 300px; background: #3c3"></div>
<div id="plain" style="left: 600px; background: #33c"></div>
<script>
%(watch)s
window.addEventListener('mousedown', (event) => report('mousedown', { target: event.target.id, detail: event.detail }));
window.addEventListener('keydown', async (event) => {
  if (event.key !== 'F2') { report('keydown', { key: event.key, ctrl: event.ctrlKey }); return; }
  report('state', { ipc: await ipcLog(), innerWidth: innerWidth, ratio: devicePixelRatio });
});
addEventListener('load', () => report('ready', { innerWidth: innerWidth, ratio: devicePixelRatio }));
</script>""" % {"watch": IPC_WATCH})


class PageInputTest(SessionTest):

    def setUp(self):
        super().setUp()
        fixture = self.session.fixture
        fixture.pages["/"] = DRAG_PAGE
        self.session.launch(os.environ["QUORVEL_E2E_WATCHED_BIN"])
        self.window = self.session.main_window()
        self.ready = fixture.wait_for(lambda r: r["kind"] == "ready", what="the page")
        self.left, self.top = self.session.content_origin(self.window)

    def _click(self, x, y, *extra):
        self.session.x("xdotool", "mousemove", str(self.left + x), str(self.top + y), "click", *extra, "1")

    def _state(self):
        """What the page sent over the "ipc" scheme so far, with the answers."""
        fixture = self.session.fixture
        with fixture.changed:
            fixture.reports[:] = [r for r in fixture.reports if r["kind"] != "state"]
        self.session.x("xdotool", "key", "F2")
        return fixture.wait_for(lambda r: r["kind"] == "state", what="the page's state")

    def test_a_press_on_a_drag_region_invokes_start_dragging_and_is_refused(self):
        fixture = self.session.fixture
        self._click(700, 50)
        fixture.wait_for(lambda r: r["kind"] == "mousedown" and r["target"] == "plain", what="the plain press")
        before = self.session.window_geometry(self.window)

        # A press on the region dragged with the real mouse, then a double click on it.
        x, y = self.left + 100, self.top + 50
        self.session.x("xdotool", "mousemove", str(x), str(y), "mousedown", "1")
        time.sleep(0.3)
        self.session.x("xdotool", "mousemove", str(x + 150), str(y + 120))
        time.sleep(0.3)
        self.session.x("xdotool", "mouseup", "1")
        self._click(400, 50)
        fixture.wait_for(lambda r: r["kind"] == "mousedown" and r["target"] == "off", what="the press on the region switched off")
        time.sleep(0.6)
        self._click(100, 50, "--repeat", "2", "--delay", "80")

        def refusal(command):
            return {"command": command, "channelId": None, "status": "error", "type": "application/json",
                    "body": json.dumps("Command %s not allowed by ACL" % command)}
        deadline = time.monotonic() + 20
        state = self._state()
        while len(state["ipc"]) < 3 and time.monotonic() < deadline:
            state = self._state()
        self.assertEqual(state["ipc"], [
            refusal("plugin:window|start_dragging"),
            refusal("plugin:window|start_dragging"),
            refusal("plugin:window|internal_toggle_maximize"),
        ])
        # The region's presses stop at the drag script; the others reach the page. Reports arrive
        # on the fixture's threads in any order.
        pressed = sorted((r["target"], r["detail"]) for r in fixture.reports_of("mousedown"))
        self.assertEqual(pressed, [("off", 1), ("plain", 1)])
        # Refused: the window neither moved nor was maximized.
        self.assertEqual(self.session.window_geometry(self.window), before)
        self.assertNotIn("MAXIMIZED", self.session.x("xprop", "-id", self.window, "_NET_WM_STATE", check=False))

    def test_control_plus_does_not_zoom_a_window_without_zoom_shortcuts(self):
        fixture = self.session.fixture
        self._click(700, 50)
        fixture.wait_for(lambda r: r["kind"] == "mousedown", what="the press that focuses the page")
        for key in ("ctrl+plus", "ctrl+equal", "ctrl+minus", "ctrl+0"):
            self.session.x("xdotool", "key", key)

        # Reports arrive on the fixture's threads in any order: all four are waited for.
        def typed():
            return sorted((r["key"], r["ctrl"]) for r in fixture.reports_of("keydown") if r["key"] not in ("Control", "Shift"))
        fixture.wait_for(lambda r: len(typed()) >= 4, what="the four keys")
        self.assertEqual(typed(), sorted([("+", True), ("=", True), ("-", True), ("0", True)]))

        time.sleep(0.5)
        state = self._state()
        self.assertEqual(state["ipc"], [])
        self.assertEqual((state["innerWidth"], state["ratio"]), (self.ready["innerWidth"], self.ready["ratio"]))


if __name__ == "__main__":
    import unittest
    unittest.main()
