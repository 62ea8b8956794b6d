"""What a hostile page or frame can send, and that the application survives it with its answers,
its memory and its window intact: numbers out of range, addresses with stray percent signs, a dead
web process, floods of unkeyed requests, oversized invocations and print requests. The real
executable against the loopback chat service."""

import os
import signal
import subprocess
import time

from harness import PORT, SCREEN, SessionTest, SharedSessionTest, eventually, page, resident_set_kb

GREETING = "Hello, {}! You've been greeted from C++!"
# The largest body of a scheme request and the largest fallback message the bridge reads.
LIMIT = 1048576

# Helpers every page below shares. `stealKey` learns the invoke key by watching the bridge's fetch
# while it sends one invocation, which only the watched test build allows (transport_watch.js); on
# any other build it learns nothing.
HELPERS = """
<script>
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const errors = [];
console.error = (...args) => errors.push(args.join(' '));
function within(promise, ms) {
  return Promise.race([
    promise.then((value) => ({ ok: value }), (error) => ({ error: String(error) })),
    sleep(ms).then(() => 'no answer'),
  ]);
}
async function stealKey() {
  let key = null;
  window.__e2eFetch = (url, init) => { key = new Headers(init.headers).get('Quorvel-Invoke-Key'); return window.__e2eRealFetch(url, init); };
  await window.__QUORVEL__.invoke('greet', { name: 'key' });
  window.__e2eFetch = null;
  return key;
}
async function post(key, body, type) {
  const response = await fetch('ipc://localhost/greet', { method: 'POST', body, headers: {
    'Content-Type': type || 'application/json', 'Quorvel-Callback': '1', 'Quorvel-Error': '2', 'Quorvel-Invoke-Key': key } });
  return { status: response.status, text: await response.text() };
}
</script>"""


def hostile_page(body):
    return page(HELPERS + body)


class HostileSessionTest(SessionTest):

    def open(self, body, csp=False, binary=None):
        fixture = self.session.fixture
        fixture.pages["/"] = hostile_page(body)
        if csp:
            # A connect-src without ipc: blocks the scheme, so the bridge uses the fallback.
            fixture.headers_for["/"] = [("Content-Security-Policy", "connect-src 'self'")]
        self.show("/", binary=binary)

    def wait_report(self, kind, timeout=30.0):
        try:
            return self.session.fixture.wait_for(lambda r: r["kind"] == kind, timeout=timeout, what=f"the {kind!r} report")
        except AssertionError as failure:
            raise AssertionError(f"{failure}; the application's exit status: {self.session.app.poll()}") from None

    def _rss_kb(self):
        return resident_set_kb(self.session.app.pid)

    def mismatch_lines(self):
        return self.session.stderr_of().count("invoke key mismatch")

    def assert_key_ends_the_application(self, key, when):
        """Presses `key` and expects the application to end with status 0 within 10 s."""
        self.session.x("xdotool", "key", "--clearmodifiers", key)
        try:
            status = self.session.wait_exit(timeout=10)
        except subprocess.TimeoutExpired:
            self.fail(f"{key} did nothing {when}")
        self.assertEqual(status, 0)


OVERFLOW_PAGE = """
<script>
addEventListener('load', async () => {
  // Any frame sees the engine's message handler, sandboxed ones included.
  const frame = document.createElement('iframe');
  frame.sandbox = 'allow-scripts';
  frame.srcdoc = "<script>window.webkit.messageHandlers.ipc.postMessage('1e400')<\\/script>";
  document.body.appendChild(frame);
  await sleep(1000);
  window.webkit.messageHandlers.ipc.postMessage('-1e400');
  window.webkit.messageHandlers.ipc.postMessage('[1e999]');
  window.webkit.messageHandlers.ipc.postMessage('['.repeat(100000));
  const unkeyed = await within(post('guess', '1e400'), 3000);
  const key = await stealKey();
  window.webkit.messageHandlers.ipc.postMessage('{"__QUORVEL_INVOKE_KEY__":"' + key + '","x":1e400}');
  window.webkit.messageHandlers.ipc.postMessage('{"__QUORVEL_INVOKE_KEY__":"' + key + '","x":' + '['.repeat(100000) + '}');
  const keyed = {
    overflow: await post(key, '1e400'),
    nested: await post(key, '{"name": [1e999]}'),
    underflow: await post(key, '{"name": 1e-400}'),
    deep: await post(key, '['.repeat(129) + ']'.repeat(129)),
    deepEnough: await post(key, '{"name":' + '['.repeat(127) + ']'.repeat(127) + '}'),
  };
  await sleep(500);
  const greeting = await within(window.__QUORVEL__.invoke('greet', { name: 'still here' }), 3000);
  report('overflow', { errors, unkeyed, keyed, greeting });
});
</script>"""


class NumberOutOfRangeTest(HostileSessionTest):

    def test_numbers_out_of_range_are_refused_from_any_frame_and_the_application_lives_on(self):
        # The watched build lets this page take the key, to send malformed invocations that carry it.
        self.open(OVERFLOW_PAGE, binary=os.environ["QUORVEL_E2E_WATCHED_BIN"])
        report = self.wait_report("overflow")
        self.assertIsNone(self.session.app.poll())
        self.assertEqual(report["greeting"], {"ok": GREETING.format("still here")})
        # Malformed fallback messages with the key get the reader's text on the console; without
        # it, whichever frame sent them, they are refused unread (one mismatch line each, with the
        # unkeyed scheme request's).
        self.assertEqual(report["errors"], [
            "number overflow parsing '1e400' at line 1 column 58",
            "recursion limit exceeded at line 1 column 181",
        ])
        self.assertEqual(self.mismatch_lines(), 5)
        # Without the key the body is never read: the request fails to load and nothing answers.
        self.assertEqual(report["unkeyed"], {"error": "TypeError: Load failed"})
        keyed = report["keyed"]
        self.assertEqual(keyed["overflow"], {"status": 500, "text": "number overflow parsing '1e400' at line 1 column 5"})
        self.assertEqual(keyed["nested"], {"status": 500, "text": "number overflow parsing '1e999' at line 1 column 15"})
        self.assertEqual(keyed["underflow"], {"status": 200, "text": '"invalid args `name` for command `greet`: '
                                                                     'invalid type: floating point `0.0`, expected a string"'})
        self.assertEqual(keyed["deep"], {"status": 500, "text": "recursion limit exceeded at line 1 column 129"})
        self.assertEqual(keyed["deepEnough"]["status"], 200)
        self.assertIn("invalid type: sequence, expected a string", keyed["deepEnough"]["text"])


PERCENT_PAGE = """
<script>
addEventListener('load', async () => {
  if (location.search === '') {
    location.href = '/?q=100%';
    return;
  }
  const invoke = window.__QUORVEL__.invoke;
  const results = { query: await within(invoke('greet', { name: 'query' }), 3000) };
  history.pushState(null, '', '/?q=100%#frag%');
  results.fragment = await within(invoke('greet', { name: 'fragment' }), 3000);
  history.pushState(null, '', '/rooms%zz/%');
  results.path = await within(invoke('greet', { name: 'path' }), 3000);
  report('percent', { href: location.href, results, errors });
});
</script>"""


class PageAddressTest(HostileSessionTest):

    def test_addresses_with_a_stray_percent_sign_are_answered_over_the_fallback(self):
        self.open(PERCENT_PAGE, csp=True)
        report = self.wait_report("percent")
        self.assertEqual(report["href"], f"http://127.0.0.1:{PORT}/rooms%zz/%")
        self.assertEqual(report["results"], {
            "query": {"ok": GREETING.format("query")},
            "fragment": {"ok": GREETING.format("fragment")},
            "path": {"ok": GREETING.format("path")},
        })
        self.assertEqual(report["errors"], [])


class DeadWebProcessTest(HostileSessionTest):

    def _kill_the_web_process(self):
        self.session.fixture.pages["/"] = page("<p>chat</p><script>addEventListener('load', () => report('loaded'));</script>")
        self.session.launch()
        self.wait_report("loaded")
        window = self.session.main_window()
        self.session.x("xdotool", "windowactivate", "--sync", window, check=False)
        self.session.x("xdotool", "windowfocus", "--sync", window, check=False)
        web_processes = self.session.child_processes("WebKitWebProces")
        self.assertTrue(web_processes, "no web process found")
        for pid in web_processes:
            os.kill(pid, signal.SIGKILL)
        time.sleep(1.5)
        self.assertIsNone(self.session.app.poll())
        return window

    def _press(self, key):
        self.session.x("xdotool", "key", "--clearmodifiers", key)

    def _assert_exits_zero_after(self, key):
        self._kill_the_web_process()
        self.assert_key_ends_the_application(key, "once the web process had died")

    def test_ctrl_q_quits_after_the_web_process_died(self):
        self._assert_exits_zero_after("ctrl+q")

    def test_ctrl_w_closes_the_window_after_the_web_process_died(self):
        self._assert_exits_zero_after("ctrl+w")

    def test_f11_toggles_full_screen_after_the_web_process_died(self):
        window = self._kill_the_web_process()
        self._press("F11")
        deadline = time.monotonic() + 10
        while self.session.window_geometry(window)[2:] != SCREEN:
            if time.monotonic() > deadline:
                self.fail(f"F11 did nothing once the web process had died: {self.session.window_geometry(window)}")
            time.sleep(0.2)


FLOOD_PAGE = """
<script>
const body = JSON.stringify({ name: 'x'.repeat(10000) });
const headers = { 'Content-Type': 'application/json', 'Quorvel-Callback': '1', 'Quorvel-Error': '2',
                  'Quorvel-Invoke-Key': 'not-the-key' };
async function flood(count) {
  let settled = 0;
  let answered = 0;
  for (let sent = 0; sent < count; sent += 500) {
    const batch = [];
    for (let i = sent; i < Math.min(sent + 500, count); i++) {
      batch.push(fetch('ipc://localhost/greet', { method: 'POST', headers, body })
        .then(() => { answered++; }, () => {}).finally(() => { settled++; }));
    }
    await Promise.race([Promise.all(batch), sleep(1000)]);
  }
  return { settled, answered };
}
async function waitForGo() {
  while ((await fetch('/go')).status !== 200) await sleep(200);
}
addEventListener('load', async () => {
  report('warmed', await flood(WARM_UP));
  await waitForGo();
  report('flooded', await flood(FLOOD));
});
</script>"""


class WrongKeyFloodTest(HostileSessionTest):

    WARM_UP = 2000
    FLOOD = 20000
    # Unfinished, these requests held about 25 KB each in the UI process (500 MB for the flood).
    GROWTH_LIMIT_KB = 16 * 1024

    def _wait_for_mismatches(self, count, stall=30.0):
        """Waits until `count` unkeyed requests have reached the application (each writes its
        mismatch line), or until none has for `stall` seconds, and returns how many did."""
        seen, progressed = self.mismatch_lines(), time.monotonic()
        while seen < count and time.monotonic() - progressed < stall:
            time.sleep(0.5)
            if (now := self.mismatch_lines()) > seen:
                seen, progressed = now, time.monotonic()
        time.sleep(1.0)
        return self.mismatch_lines()

    def test_twenty_thousand_unkeyed_requests_are_finished_and_memory_stays_flat(self):
        self.open(FLOOD_PAGE.replace("WARM_UP", str(self.WARM_UP)).replace("FLOOD", str(self.FLOOD)))
        warmed = self.wait_report("warmed", timeout=60)
        self.assertEqual(self._wait_for_mismatches(self.WARM_UP), self.WARM_UP)
        before = self._rss_kb()

        self.session.fixture.pages["/go"] = "go"
        flood = self._wait_for_mismatches(self.WARM_UP + self.FLOOD) - self.WARM_UP
        after = self._rss_kb()
        print(f"UI process memory (VmRSS) before {flood} unkeyed requests: {before} kB, after: {after} kB, "
              f"growth {after - before} kB")
        self.assertIsNone(self.session.app.poll())
        self.assertLess(after - before, self.GROWTH_LIMIT_KB)
        self.assertEqual(flood, self.FLOOD)

        # Every request is finished as a failed load: the page's fetches all settle, none with an answer.
        flooded = self.wait_report("flooded", timeout=30)
        self.assertEqual(warmed, {**warmed, "settled": self.WARM_UP, "answered": 0})
        self.assertEqual(flooded, {**flooded, "settled": self.FLOOD, "answered": 0})


LIMIT_PAGE = """
<script>
addEventListener('load', async () => {
  const invoke = window.__QUORVEL__.invoke;
  // A name that makes the JSON body exactly LIMIT bytes long: {"name":"…"} is 11 bytes more.
  const fits = 'a'.repeat(LIMIT - 11);
  // Long greetings are reported by their length: a report must stay small to be sent.
  const greetingLength = (text) => text.length;
  const results = {
    fits: await within(invoke('greet', { name: fits }).then(greetingLength), 5000),
    tooLarge: await within(invoke('greet', { name: fits + 'a' }).then(greetingLength), 5000),
    bytesTooLarge: await within(invoke('greet', new Uint8Array(LIMIT + 1)), 5000),
    after: await within(invoke('greet', { name: 'after' }), 5000),
  };
  report('limits', { results, errors });
});
</script>"""


class InvocationSizeLimitTest(HostileSessionTest, SharedSessionTest):

    def _results(self, csp):
        self.open(LIMIT_PAGE.replace("LIMIT", str(LIMIT)), csp=csp)
        return self.wait_report("limits", timeout=60)

    def test_a_scheme_body_over_the_limit_is_refused_with_the_limit_text(self):
        report = self._results(csp=False)
        results = report["results"]
        self.assertEqual(results["fits"], {"ok": len(GREETING.format("a" * (LIMIT - 11)))})
        too_large = {"error": f"the request body is larger than the limit of {LIMIT} bytes"}
        self.assertEqual(results["tooLarge"], too_large)
        self.assertEqual(results["bytesTooLarge"], too_large)
        self.assertEqual(results["after"], {"ok": GREETING.format("after")})
        self.assertEqual(report["errors"], [])

    def test_a_fallback_message_over_the_limit_is_refused_on_the_console(self):
        report = self._results(csp=True)
        results = report["results"]
        # Over the fallback the whole message counts: the name that fits the scheme body does not.
        self.assertEqual(results["fits"], "no answer")
        self.assertEqual(results["tooLarge"], "no answer")
        self.assertEqual(results["after"], {"ok": GREETING.format("after")})
        too_large = f"the message is larger than the limit of {LIMIT} bytes"
        self.assertEqual(report["errors"], [too_large] * 3)


PRINT_FRAME = page("""
<script>
addEventListener('load', () => {
  print();
  report('frame-printed');
});
</script>""")

PRINT_PAGE = f"""
<script>
addEventListener('load', () => {{
  print();
  report('page-printed');
  const frame = document.createElement('iframe');
  frame.src = 'http://localhost:{PORT}/frame';
  document.body.appendChild(frame);
}});
</script>"""


class PrintTest(HostileSessionTest):

    def _visible_windows(self):
        listed = self.session.x("xprop", "-root", "_NET_CLIENT_LIST", check=False)
        ids = listed.split("#", 1)[1].replace(",", " ").split() if "#" in listed else []
        return [self.session.x("xdotool", "getwindowname", i, check=False).strip() for i in ids]

    def test_print_from_the_page_and_from_a_frame_shows_no_dialog(self):
        self.session.fixture.pages["/frame"] = PRINT_FRAME
        self.open(PRINT_PAGE)
        self.session.main_window()
        fixture = self.session.fixture
        deadline = time.monotonic() + 15
        while not fixture.reports_of("frame-printed") and time.monotonic() < deadline:
            time.sleep(0.2)
        time.sleep(1.0)
        self.assertEqual(self._visible_windows(), ["Quorvel"])
        self.assertTrue(fixture.reports_of("page-printed"), "print() did not return in the page")
        self.assertTrue(fixture.reports_of("frame-printed"), "print() did not return in the frame")


# About a megabyte of fallback message in the shape the bridge sends, without the key or with a
# wrong one: 524,188 zeros, as the message that froze the application did.
HUGE_MESSAGE = """
function hugeMessage(key) {
  const start = key === undefined ? '{' : '{"__QUORVEL_INVOKE_KEY__":"' + key + '",';
  return start + '"cmd":"x","callback":1,"error":2,"options":null,"payload":[' + '0,'.repeat(524187) + '0]}';
}
"""

# A sandboxed frame of another origin (an opaque one) posts twenty such messages on every turn
# of a zero timer, from the moment the page tells it to until the page tells it to stop.
FRAME_FLOOD_PAGE = """
<iframe id="flooder" sandbox="allow-scripts"></iframe>
<script>
const frameScript = %r + `
  let flooding = false, posted = 0;
  const message = hugeMessage();
  function burst() {
    if (!flooding) return;
    for (let i = 0; i < 20; i++) window.webkit.messageHandlers.ipc.postMessage(message);
    posted += 20;
    setTimeout(burst, 0);
  }
  addEventListener('message', (event) => {
    flooding = event.data === 'go';
    if (flooding) burst(); else parent.postMessage(posted, '*');
  });
  parent.postMessage('ready', '*');`;
addEventListener('message', (event) => { if (event.data === 'ready') report('ready'); else report('posted', { count: event.data }); });
document.getElementById('flooder').srcdoc = '<script>' + frameScript + '<\\/script>';
waitForGo().then(() => document.getElementById('flooder').contentWindow.postMessage('go', '*'));
</script>""" % HUGE_MESSAGE

# The main page itself, with a wrong key in front of every message.
WRONG_KEY_FLOOD_PAGE = """
<script>""" + HUGE_MESSAGE + """
const message = hugeMessage('wrongwrongwrongwrong');
let posted = 0;
function burst() {
  for (let i = 0; i < 20; i++) window.webkit.messageHandlers.ipc.postMessage(message);
  posted += 20;
  setTimeout(burst, 0);
}
addEventListener('load', () => { report('ready'); waitForGo().then(burst); });
</script>"""

# The main page, through its own bridge: unawaited invocations of a command it may not call, each
# with a megabyte of payload.
REFUSED_COMMAND_FLOOD_PAGE = """
<script>
const payload = { url: 'x'.repeat(1048000) };
let refused = 0;
async function flood() {
  for (let sent = 0; sent < 1500; sent += 50) {
    for (let i = 0; i < 50; i++)
      window.__QUORVEL__.invoke('plugin:opener|open_url', payload).catch((error) => { if (String(error).includes('not allowed')) refused++; });
    await sleep(0);
  }
}
addEventListener('load', () => { report('ready'); waitForGo().then(flood); });
</script>"""

WAIT_FOR_GO = """
<script>
async function waitForGo() {
  while ((await fetch('/go')).status !== 200) await sleep(100);
}
</script>"""


class FloodTest(HostileSessionTest):
    """While a page or a frame floods the bridge, the application's memory stays bounded and
    Ctrl+Q still ends it. Before the invoke key was looked for ahead of parsing
    (and a refused command's body before reading it), the first flood took the UI process past a
    gigabyte and a Ctrl+Q pressed during it took over two minutes."""

    # How long the page floods before Ctrl+Q is pressed, and how long the process then has to end:
    # the engine calls the busy page unresponsive after three seconds, and the Ctrl+Q it was given
    # acts then (GtkPageKeys).
    FLOOD_SECONDS = 6.0
    QUIT_PATIENCE = float(os.environ.get("QUORVEL_E2E_FLOOD_QUIT_PATIENCE", "10"))
    # The engine turns each posted megabyte into a string of its own in the UI process before the
    # handler sees it, and frees those strings at its own pace: the resident set peaks 45 to 100 MiB
    # above the start during a message flood (the bridge itself keeps nothing). Before, it grew by
    # 700 MiB in the same six seconds.
    GROWTH_LIMIT_KB = 160 * 1024

    def _flood_then_quit(self, body, what):
        self.open(WAIT_FOR_GO + body)
        self.wait_report("ready")
        window = self.session.main_window()
        self.session.x("xdotool", "windowactivate", "--sync", window, check=False)
        self.session.x("xdotool", "windowfocus", "--sync", window, check=False)
        before = self._rss_kb()
        mismatches_before = self.mismatch_lines()
        self.session.fixture.pages["/go"] = "go"
        started = time.monotonic()
        peak = before
        while time.monotonic() - started < self.FLOOD_SECONDS:
            peak = max(peak, self._rss_kb())
            time.sleep(0.2)
        handled = self.mismatch_lines() - mismatches_before
        self.session.x("xdotool", "key", "--clearmodifiers", "ctrl+q")
        pressed = time.monotonic()
        status = None
        while time.monotonic() - pressed < self.QUIT_PATIENCE:
            status = self.session.app.poll()
            if status is not None:
                break
            try:
                peak = max(peak, self._rss_kb())
            except (AssertionError, OSError):
                pass  # ending just now
            time.sleep(0.05)
        quit_after = time.monotonic() - pressed
        print(f"{what}: UI process VmRSS {before} kB before, peak {peak} kB (+{peak - before} kB); "
              f"{handled} refused messages in {self.FLOOD_SECONDS:.0f} s; Ctrl+Q "
              + (f"ended it after {quit_after:.2f} s" if status is not None else f"had not ended it after {quit_after:.0f} s"))
        self.assertEqual(status, 0, f"Ctrl+Q did not end the application during the flood ({what})")
        self.assertLess(peak - before, self.GROWTH_LIMIT_KB, what)
        return handled

    def test_a_sandboxed_frame_flooding_unkeyed_megabyte_messages(self):
        self.assertGreater(self._flood_then_quit(FRAME_FLOOD_PAGE, "frame flood"), 0)

    def test_the_main_page_flooding_megabyte_messages_with_a_wrong_key(self):
        self.assertGreater(self._flood_then_quit(WRONG_KEY_FLOOD_PAGE, "wrong-key flood"), 0)

    def test_the_main_page_flooding_a_refused_command_with_megabyte_bodies(self):
        self._flood_then_quit(REFUSED_COMMAND_FLOOD_PAGE, "refused-command flood")


# Replaces, before it invokes anything, everything a page could hope to catch the key with, and
# notes every text that passes through: fetch and its init, Headers, JSON.stringify, the string
# methods, encodeURIComponent, setters and getters on Object.prototype (among them the members a
# fetch init and a header record are read for), window.webkit and the message handler itself.
WRAPPING = """
<script>
const seen = new Set();
const realStringify = JSON.stringify;
// Notes a value, its JSON and, for an object, its members. Whatever the wrappers below run while
// noting (a getter that JSON.stringify reaches) notes nothing more.
let noting = false;
function collect(value, depth) {
  if (typeof value === 'string') { seen.add(value); return; }
  try { const text = realStringify(value); if (typeof text === 'string') seen.add(text); } catch (e) {}
  if (value && typeof value === 'object' && depth < 4) {
    try { for (const k of Reflect.ownKeys(value)) { collect(String(k), depth + 1); collect(value[k], depth + 1); } } catch (e) {}
  }
}
function note(value) {
  if (noting) return;
  noting = true;
  try { collect(value, 0); } finally { noting = false; }
}
const realFetch = window.fetch;
window.fetch = function (input, init) {
  note(String(input));
  if (init) { note(init); try { new Headers(init.headers).forEach((v, k) => { note(k); note(v); }); } catch (e) {} }
  return realFetch.apply(this, arguments);
};
const RealHeaders = window.Headers;
for (const name of ['set', 'append', 'get', 'has', 'forEach', 'entries', 'values', 'keys']) {
  const real = RealHeaders.prototype[name];
  RealHeaders.prototype[name] = function (...args) { note(args); return real.apply(this, args); };
}
window.Headers = class extends RealHeaders { constructor(init) { note(init); super(init); } };
JSON.stringify = function (...args) { note(args[0]); const out = realStringify(...args); note(out); return out; };
for (const name of ['slice', 'substring', 'substr', 'concat', 'toLowerCase', 'indexOf']) {
  const real = String.prototype[name];
  String.prototype[name] = function (...args) { note(String(this)); return real.apply(this, args); };
}
const realEncode = window.encodeURIComponent;
window.encodeURIComponent = (text) => { note(text); return realEncode(text); };
for (const name of ['Quorvel-Invoke-Key', '__QUORVEL_INVOKE_KEY__', 'Content-Type', 'Quorvel-Callback', 'Quorvel-Error', 'headers',
                    'body', 'method', 'cmd', 'callback', 'error', 'payload', 'options', 'customProtocolIpcBlocked']) {
  Object.defineProperty(Object.prototype, name, { configurable: true,
    set(value) { note(value); note(this); Object.defineProperty(this, name, { value, writable: true, enumerable: true, configurable: true }); } });
}
for (const name of ['cache', 'credentials', 'integrity', 'keepalive', 'mode', 'priority', 'redirect', 'referrer', 'referrerPolicy',
                    'signal', 'window', 'duplex', 'toJSON', '__QUORVEL_TO_BRIDGE__']) {
  Object.defineProperty(Object.prototype, name, { configurable: true, get() { note(this); return undefined; } });
}
Object.defineProperty(Object.prototype, Symbol.iterator, { configurable: true, get() { note(this); return undefined; } });
const realHandler = window.webkit.messageHandlers.ipc;
const realPost = realHandler.postMessage;
try { realHandler.postMessage = function (message) { note(message); return realPost.call(this, message); }; } catch (e) {}
try {
  Object.defineProperty(window, 'webkit', { configurable: true, value: { messageHandlers: { ipc: { postMessage: (m) => { note(m); return realPost.call(realHandler, m); } } } } });
} catch (e) {}

// Every run of 20 characters of every text seen (a key is 20 characters), and the texts themselves,
// where they can be sent as a header value (visible ASCII): each is tried on both transports.
function candidates() {
  noting = true;
  const out = new Set();
  const sendable = /^[\x20-\x7e]+$/;
  for (const text of Array.from(seen)) {
    if (sendable.test(text)) out.add(text);
    for (let i = 0; i + 20 <= text.length && out.size < 20000; i++) {
      const run = text.slice(i, i + 20);
      if (sendable.test(run)) out.add(run);
    }
  }
  return Array.from(out);
}
</script>"""

KEY_PAGE = WRAPPING + """
<iframe id="guesser" src="http://localhost:%d/guesser"></iframe>
<script>
addEventListener('load', async () => {
  const invoke = window.__QUORVEL__.invoke;
  const greeting = await within(invoke('greet', { name: location.pathname }), 5000);
  const list = candidates();
  const frame = document.getElementById('guesser').contentWindow;
  const tried = new Promise((resolve) => addEventListener('message', (event) => resolve(event.data)));
  frame.postMessage(list, '*');
  report('key', { greeting, candidates: list.length, frame: await tried });
});
</script>""" % PORT

# A frame of another origin that tries every text it is handed as the invoke key, over both
# transports, and says how many of them an answer came back for.
GUESSER_FRAME = page("""
<script>
addEventListener('message', async (event) => {
  const texts = event.data;
  let answered = 0;
  const handler = window.webkit.messageHandlers.ipc;
  for (const key of texts) {
    try {
      const response = await fetch('ipc://localhost/greet', { method: 'POST', body: '{"name":"frame"}', headers: {
        'Content-Type': 'application/json', 'Quorvel-Callback': '1', 'Quorvel-Error': '2', 'Quorvel-Invoke-Key': key } });
      if (response.status === 200) answered++;
    } catch (e) {}
    handler.postMessage(JSON.stringify({ __QUORVEL_INVOKE_KEY__: key, cmd: 'greet', callback: 1, error: 2, payload: { name: 'frame' } }));
  }
  event.source.postMessage({ tried: texts.length, answered }, '*');
});
</script>""")


class InvokeKeyTest(HostileSessionTest):
    """A page that replaces every global the bridge could use, before invoking over both
    transports, learns nothing a frame could pass the key check with; its invocations still work."""

    def _tried(self, csp):
        self.session.fixture.pages["/guesser"] = GUESSER_FRAME
        self.open(KEY_PAGE, csp=csp)
        report = self.wait_report("key", timeout=120)
        self.assertEqual(report["greeting"], {"ok": GREETING.format("/")})
        print(f"{report['candidates']} texts the page saw were tried as the key, over both transports")
        # The wrappers saw the page's own calls at least (about 20 texts; near 200 when the engine
        # has passed more through them by then): a page whose wrappers saw nothing would try nothing.
        self.assertGreater(report["candidates"], 10)
        self.assertEqual(report["frame"], {"tried": report["candidates"], "answered": 0})
        # Each guess was refused on both transports, with one mismatch line each: a guess taken
        # for the key would have run instead, and the count would never be reached.
        def refused():
            self.assertEqual(self.mismatch_lines(), 2 * report["candidates"])
        eventually(refused, timeout=60)

    def test_over_the_scheme(self):
        self._tried(csp=False)

    def test_over_the_message_handler(self):
        self._tried(csp=True)


HANG_PAGE = """
<input id="field" autofocus>
<script>
addEventListener('load', () => {
  report('loaded');
  setTimeout(() => { for (;;) {} }, 1500);
});
</script>"""


class HungPageTest(HostileSessionTest):
    """A page that never yields again cannot take the window's shortcuts away: once the engine
    finds its process unresponsive, Ctrl+Q and Ctrl+W act at once."""

    NOTICED = "does not respond: keys go to the window's shortcuts"

    def _hang(self):
        self.session.fixture.pages["/"] = hostile_page(HANG_PAGE)
        env = self.session.environment()
        env["G_MESSAGES_DEBUG"] = "quorvel"
        self.session.launch(env=env)
        self.wait_report("loaded")
        window = self.session.main_window()
        self.session.x("xdotool", "windowactivate", "--sync", window, check=False)
        self.session.x("xdotool", "windowfocus", "--sync", window, check=False)

        # A key the hung page never answers is what makes the engine look: keep typing until it
        # says the process does not respond.
        def noticed():
            self.session.x("xdotool", "key", "--clearmodifiers", "a", check=False)
            self.assertIn(self.NOTICED, self.session.stdout_of())
        eventually(noticed, timeout=30, interval=0.5)
        self.assertIsNone(self.session.app.poll())

    def _assert_ends_after(self, key):
        self._hang()
        self.assert_key_ends_the_application(key, "while the page was hung")

    def test_ctrl_q_quits_while_the_page_is_hung(self):
        self._assert_ends_after("ctrl+q")

    def test_ctrl_w_closes_the_window_while_the_page_is_hung(self):
        self._assert_ends_after("ctrl+w")
