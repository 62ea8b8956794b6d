"""The page bridge on a remote page: invocations over the "ipc" scheme and over the message-handler
fallback, with the real executable against the loopback chat service."""

import os
import time

from harness import PORT, SessionTest, SharedSessionTest, eventually, page

GREETING = "Hello, {}! You've been greeted from C++!"
NAME_WITH_QUOTES = "Zoë \"the 'quoted'\" \\ 日本 😀"

# Runs each case one after another and reports every outcome at once.
CASES_PAGE = page("""
<script>
const warnings = [];
const originalWarn = console.warn;
console.warn = (...args) => { warnings.push(args.join(' ')); originalWarn.apply(console, args); };

function describe(value) {
  if (value instanceof ArrayBuffer) return { arrayBuffer: Array.from(new Uint8Array(value)) };
  return value;
}
async function outcome(promise) {
  try { return { ok: describe(await promise) }; } catch (e) { return { error: describe(e) }; }
}
addEventListener('load', async () => {
  const invoke = window.__QUORVEL__.invoke;
  const results = {
    named: await outcome(invoke('greet', { name: 'Ada' })),
    empty: await outcome(invoke('greet', { name: '' })),
    quoted: await outcome(invoke('greet', { name: %(quoted)s })),
    noName: await outcome(invoke('greet', {})),
    noPayload: await outcome(invoke('greet')),
    number: await outcome(invoke('greet', { name: 5 })),
    bytes: await outcome(invoke('greet', new Uint8Array([1, 2, 3]))),
    mapPayload: await outcome(invoke('greet', new Map([['name', 'Map']]))),
    capital: await outcome(invoke('Greet', { name: 'Ada' })),
    plugin: await outcome(invoke('plugin:opener|open_url', { url: 'https://example.org/' })),
    unknownPlugin: await outcome(invoke('plugin:nothing|here')),
    rawBytes: await outcome(invoke('e2e_bytes')),
    later: await outcome(invoke('e2e_later')),
  };
  report('results', { results: results, warnings: warnings });
});
</script>""" % {"quoted": repr(NAME_WITH_QUOTES)})

# A Content-Security-Policy whose connect-src leaves out ipc: blocks the scheme.
BLOCKING_CSP = ("Content-Security-Policy", "connect-src 'self'")

MISSING_NAME = "invalid args `name` for command `greet`: command greet missing required key name"
BYTES_PAYLOAD = ("invalid args `name` for command `greet`: command greet expected a value for key name "
                 "but the IPC call used a bytes payload")
FALLBACK_WARNING = "IPC custom protocol failed, Quorvel will now use the postMessage interface instead"


class PageBridgeTest(SharedSessionTest):

    def _results(self, csp=False):
        fixture = self.session.fixture
        fixture.pages["/"] = CASES_PAGE
        if csp:
            fixture.headers_for["/"] = [BLOCKING_CSP]
        self.show("/")
        return fixture.wait_for(lambda r: r["kind"] == "results", what="the invocation results")

    def _assert_common(self, results):
        self.assertEqual(results["named"], {"ok": GREETING.format("Ada")})
        self.assertEqual(results["empty"], {"ok": GREETING.format("")})
        self.assertEqual(results["quoted"], {"ok": GREETING.format(NAME_WITH_QUOTES)})
        self.assertEqual(results["noName"], {"error": MISSING_NAME})
        self.assertEqual(results["noPayload"], {"error": MISSING_NAME})
        self.assertEqual(results["number"], {"error": "invalid args `name` for command `greet`: invalid type: integer `5`, expected a string"})
        self.assertEqual(results["mapPayload"], {"ok": GREETING.format("Map")})
        self.assertEqual(results["capital"], {"error": "Command Greet not found"})
        self.assertEqual(results["plugin"], {"error": "Command plugin:opener|open_url not allowed by ACL"})
        self.assertEqual(results["unknownPlugin"], {"error": "Command plugin:nothing|here not allowed by ACL"})
        self.assertEqual(results["later"], {"ok": "answered later"})

    def test_invocations_over_the_scheme(self):
        report = self._results()
        results = report["results"]
        self._assert_common(results)
        self.assertEqual(results["bytes"], {"error": BYTES_PAYLOAD})
        self.assertEqual(results["rawBytes"], {"ok": {"arrayBuffer": [0, 1, 127, 128, 255]}})
        self.assertEqual(report["warnings"], [])

    def test_invocations_over_the_fallback_when_the_page_blocks_the_scheme(self):
        report = self._results(csp=True)
        results = report["results"]
        self._assert_common(results)
        # The fallback carries every payload as JSON: the bytes arrive as an array of numbers.
        self.assertEqual(results["bytes"], {"error": MISSING_NAME})
        self.assertEqual(results["rawBytes"], {"ok": [0, 1, 127, 128, 255]})
        # Only the first invocation tries the scheme; the page then stays on the fallback.
        self.assertEqual(report["warnings"], [FALLBACK_WARNING])


HAND_MADE_PAGE = page("""
<script>
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const errors = [];
console.error = (...args) => errors.push(args.join(' '));
function headers(key, type, callback) {
  return { 'Content-Type': type, 'Quorvel-Callback': callback || '1', 'Quorvel-Error': '2', 'Quorvel-Invoke-Key': key };
}
async function post(path, init) {
  const response = await fetch('ipc://localhost/' + path, init);
  return { status: response.status, type: response.headers.get('content-type'), text: await response.text() };
}
addEventListener('load', async () => {
  const body = JSON.stringify({ name: 'x' });
  // Reported whenever it settles: a request left pending never is, and the test waits for it in vain.
  fetch('ipc://localhost/greet', { method: 'POST', headers: headers('scheme-guess-key', 'application/json'), body })
    .then(() => 'answered', () => 'failed').then((outcome) => report('wrong-key', { outcome }));
  const charset = await post('greet', { method: 'POST', headers: headers('any', 'application/json; charset=utf-8'), body });
  const hugeId = await post('greet', { method: 'POST', headers: headers('any', 'application/json', '4294967296'), body });
  const get = await post('greet', { method: 'GET' });

  let fallbackAnswered = false;
  const callback = window.__QUORVEL__.transformCallback(() => { fallbackAnswered = true; }, true);
  window.ipc.postMessage(JSON.stringify({ cmd: 'greet', callback, error: callback, payload: { name: 'x' }, __QUORVEL_INVOKE_KEY__: 'fallback-guess-key' }));
  window.ipc.postMessage('{"cmd": 5}');
  window.ipc.postMessage(JSON.stringify({ cmd: 'greet', callback: 1, error: 2, payload: {}, __QUORVEL_INVOKE_KEY__: 'k', options: { headers: { 'bad name': 'v' } } }));
  window.webkit.messageHandlers.ipc.postMessage(42);
  report('hand', { charset, hugeId, get, fallbackAnswered, errors });
});
</script>""")


class HandMadeInvocationTest(SessionTest):

    def test_malformed_and_unkeyed_invocations(self):
        self.session.fixture.pages["/"] = HAND_MADE_PAGE
        self.session.launch()
        report = self.session.fixture.wait_for(lambda r: r["kind"] == "hand", what="the hand-made results")

        # The request with the wrong key is finished (nothing stays pending in the application), but
        # with nothing the page can read: its fetch fails, and no bridge callback runs.
        wrong_key = self.session.fixture.wait_for(lambda r: r["kind"] == "wrong-key", what="the wrong-key request to end")
        self.assertEqual(wrong_key["outcome"], "failed")
        self.assertFalse(report["fallbackAnswered"])
        self.assertEqual(report["charset"], {"status": 500, "type": "text/plain",
                                             "text": "content type application/json; charset=utf-8 is not implemented"})
        self.assertEqual(report["hugeId"], {"status": 500, "type": "text/plain",
                                            "text": "Quorvel-Callback header value must be a numeric string"})
        self.assertEqual(report["get"], {"status": 405, "type": "text/plain", "text": "only POST and OPTIONS are allowed"})

        # The key is looked for before a message is parsed: malformed messages without the right
        # key are refused as unkeyed, with nothing on the page's console.
        def mismatches():
            lines = [line for line in self.session.stderr_of().splitlines() if "invoke key mismatch" in line]
            self.assertEqual(len(lines), 4, lines)
            return lines
        self.assertEqual(eventually(mismatches, timeout=15), [
            'quorvel: invoke key mismatch, the page sent "scheme-guess-key"',
            'quorvel: invoke key mismatch, the page sent "fallback-guess-key"',
            'quorvel: invoke key mismatch, the page sent ""',
            'quorvel: invoke key mismatch, the page sent "k"'])
        self.assertEqual(report["errors"], [])


PROPERTIES_PAGE = page("""
<script>
const warnings = [];
console.warn = (...args) => warnings.push(args.join(' '));
function flags(object, name) {
  const d = Object.getOwnPropertyDescriptor(object, name);
  return d ? [d.writable, d.enumerable, d.configurable] : null;
}
addEventListener('load', async () => {
  const bridge = window.__QUORVEL__;
  const members = ['invoke', 'transformCallback', 'unregisterCallback', 'runCallback', 'callbacks', 'convertFileSrc',
                   'ipc', 'postMessage', 'metadata', '__QUORVEL_PATTERN__'];
  try { bridge.invoke = null; } catch (e) {}
  let count = 0;
  const once = bridge.transformCallback((value) => { count += value; return 'returned'; }, true);
  const first = bridge.runCallback(once, 1);
  bridge.runCallback(once, 10);
  const kept = bridge.transformCallback((value) => { count += value; });
  bridge.runCallback(kept, 100);
  bridge.runCallback(kept, 1000);
  const custom = { __QUORVEL_TO_BRIDGE__() { return 'Custom'; } };
  report('properties', {
    shellFlag: window.__QUORVEL_SHELL__,
    bridge: flags(window, '__QUORVEL__'),
    members: Object.fromEntries(members.map((name) => [name, flags(bridge, name)])),
    plugins: bridge.plugins,
    ipcFrozen: Object.isFrozen(bridge.ipc),
    windowIpcFrozen: Object.isFrozen(window.ipc),
    windowIpc: flags(window, 'ipc'),
    pattern: bridge.__QUORVEL_PATTERN__,
    patternFrozen: Object.isFrozen(bridge.__QUORVEL_PATTERN__),
    metadata: bridge.metadata,
    converted: [bridge.convertFileSrc('a b/c?'), bridge.convertFileSrc('plugin:x|y', 'ipc')],
    callbacksIsMap: bridge.callbacks instanceof Map,
    invokeStillThere: typeof bridge.invoke,
    count: count,
    outstanding: bridge.callbacks.size,
    warnings: warnings,
    toBridge: await bridge.invoke('greet', { name: custom }),
    arrayPayload: await bridge.invoke('greet', [1, 2]).catch((e) => e),
    dispatcher: typeof window.__internal_unstable_listeners_function_id__,
  });
});
</script>""")


class PageObjectsTest(SharedSessionTest):

    def test_the_bridge_object_and_its_members(self):
        self.session.fixture.pages["/"] = PROPERTIES_PAGE
        self.show("/")
        report = self.session.fixture.wait_for(lambda r: r["kind"] == "properties")
        hidden = [False, False, False]
        self.assertIs(report["shellFlag"], True)
        self.assertEqual(report["bridge"], hidden)
        self.assertEqual(report["members"], {name: hidden for name in report["members"]})
        self.assertEqual(report["windowIpc"], hidden)
        # The path plugin's page script is the one that adds a member.
        self.assertEqual(report["plugins"], {"path": {"sep": "/", "delimiter": ":"}})
        self.assertTrue(report["ipcFrozen"])
        self.assertTrue(report["windowIpcFrozen"])
        self.assertEqual(report["pattern"], {"pattern": "brownfield"})
        self.assertTrue(report["patternFrozen"])
        self.assertEqual(report["metadata"], {"currentWindow": {"label": "main"}, "currentWebview": {"label": "main"}})
        self.assertEqual(report["converted"], ["asset://localhost/a%20b%2Fc%3F", "ipc://localhost/plugin%3Ax%7Cy"])
        self.assertTrue(report["callbacksIsMap"])
        self.assertEqual(report["invokeStillThere"], "function")
        # The single-use callback ran once; the kept one twice.
        self.assertEqual(report["count"], 1101)
        self.assertEqual(report["outstanding"], 1)
        self.assertEqual(len(report["warnings"]), 1)
        self.assertRegex(report["warnings"][0], r"Couldn't find callback id \d+\. This can happen when the page is reloaded")
        self.assertEqual(report["toBridge"], GREETING.format("Custom"))
        # An array payload travels as its bytes.
        self.assertEqual(report["arrayPayload"], BYTES_PAYLOAD)
        self.assertEqual(report["dispatcher"], "function")

    def test_callback_identifiers_are_distinct_random_32_bit_values(self):
        self.session.fixture.pages["/"] = IDENTIFIERS_PAGE
        self.show("/")
        report = self.session.fixture.wait_for(lambda r: r["kind"] == "identifiers")
        identifiers = report["identifiers"]
        self.assertEqual(len(identifiers), 500)
        for identifier in identifiers:
            self.assertIsInstance(identifier, int)
            self.assertTrue(0 <= identifier < 2 ** 32, identifier)
        # 500 uniform 32-bit values collide with a chance of about 3 in 100,000, and fall all
        # in one half of the range or all below 2^24 essentially never.
        self.assertGreaterEqual(len(set(identifiers)), 499)
        self.assertTrue(any(i >= 2 ** 31 for i in identifiers) and any(i < 2 ** 31 for i in identifiers))
        self.assertTrue(any(i >= 2 ** 24 for i in identifiers[-64:]))
        self.assertEqual(report["outstanding"], 0)


# Identifiers from several hundred registrations, more than any batch of random values the page
# script might draw at once.
IDENTIFIERS_PAGE = page("""
<script>
addEventListener('load', () => {
  const bridge = window.__QUORVEL__;
  const identifiers = [];
  for (let i = 0; i < 500; i++) {
    const id = bridge.transformCallback(() => {}, true);
    identifiers.push(id);
    bridge.unregisterCallback(id);
  }
  report('identifiers', { identifiers, outstanding: bridge.callbacks.size });
});
</script>""")


IFRAME_TOP = page("""
<iframe src="http://localhost:%d/frame"></iframe>
<script>
addEventListener('message', (event) => report('frame-posted', { data: event.data }));
</script>""" % PORT)

IFRAME_FRAME = page("""
<script>
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
report('frame', { bridge: typeof window.__QUORVEL__, ipc: typeof window.ipc, handler: typeof handler, origin: location.origin });
handler.postMessage(JSON.stringify({ cmd: 'greet', callback: 1, error: 2, payload: { name: 'frame' },
                                     __QUORVEL_INVOKE_KEY__: 'iframe-guess-key' }));
setTimeout(() => report('frame-done'), 1500);
</script>""")

RELOAD_PAGE = page("""
<script>
const warnings = [];
console.warn = (...args) => warnings.push(args.join(' '));
addEventListener('load', () => {
  if (!sessionStorage.getItem('reloaded')) {
    sessionStorage.setItem('reloaded', '1');
    window.__QUORVEL__.invoke('e2e_later');
    location.reload();
    return;
  }
  setTimeout(() => report('after-reload', { warnings }), 1500);
});
</script>""")


class IsolationTest(SharedSessionTest):

    def test_a_cross_origin_frame_cannot_invoke(self):
        fixture = self.session.fixture
        fixture.pages["/"] = IFRAME_TOP
        fixture.pages["/frame"] = IFRAME_FRAME
        self.show("/")
        frame = fixture.wait_for(lambda r: r["kind"] == "frame")
        self.assertEqual(frame["origin"], "http://localhost:%d" % PORT)
        # The bridge scripts are not in the frame; only the engine's handler object is.
        self.assertEqual((frame["bridge"], frame["ipc"], frame["handler"]), ("undefined", "undefined", "object"))
        fixture.wait_for(lambda r: r["kind"] == "frame-done")
        self.assertIn('quorvel: invoke key mismatch, the page sent "iframe-guess-key"', self.session.stderr_of())

    def test_an_answer_after_a_reload_only_warns(self):
        self.session.fixture.pages["/"] = RELOAD_PAGE
        self.show("/")
        report = self.session.fixture.wait_for(lambda r: r["kind"] == "after-reload")
        self.assertEqual(len(report["warnings"]), 1)
        self.assertIn("Couldn't find callback id", report["warnings"][0])


class StarterPageGreetingTest(SessionTest):

    WHITE = (255, 255, 255)

    def _stdout(self):
        with open(os.path.join(self.session.logs, "app.out")) as f:
            return f.read()

    def _white_boxes(self, left, top):
        """The input and the button: the two white boxes of the form's row, as (x, y) centres."""
        shot = self.session.screenshot()
        for y in range(top, top + 820):
            runs, start = [], None
            for x in range(left, left + 1330):
                white = shot.pixel(x, y) == self.WHITE
                if white and start is None:
                    start = x
                if not white and start is not None:
                    if x - start > 30:
                        runs.append((start, x))
                    start = None
            if len(runs) == 2:
                # The row is the boxes' top padding; their text sits a few pixels lower.
                return [((a + b) // 2, y + 12) for a, b in runs]
        return None

    def test_typing_a_name_and_clicking_greet_shows_the_greeting(self):
        self.session.launch(os.environ["QUORVEL_E2E_LOCAL_BIN"])
        left, top = self.session.content_origin(self.session.main_window())

        deadline = time.monotonic() + 20
        boxes = None
        while boxes is None:
            if time.monotonic() > deadline:
                self.fail("the starter page's form did not appear")
            time.sleep(0.3)
            boxes = self._white_boxes(left, top)
        (input_x, input_y), (button_x, button_y) = boxes

        self.session.x("xdotool", "mousemove", str(input_x), str(input_y), "click", "1")
        self.session.x("xdotool", "type", "--delay", "20", "Ada Lovelace")
        # The engine queues key and mouse events apart, so on a busy machine a click sent at once
        # can overtake the last keys; a person clicks once the name is shown.
        deadline = time.monotonic() + 10
        while "e2e note: input: Ada Lovelace\n" not in self._stdout():
            if time.monotonic() > deadline:
                self.fail("the name did not reach the field; the page noted: %r" % self._stdout())
            time.sleep(0.1)
        self.session.x("xdotool", "mousemove", str(button_x), str(button_y), "click", "1")

        expected = "e2e note: " + GREETING.format("Ada Lovelace")
        deadline = time.monotonic() + 10
        while expected not in self._stdout():
            if time.monotonic() > deadline:
                self.fail("no greeting shown; the page noted: %r" % self._stdout())
            time.sleep(0.2)
