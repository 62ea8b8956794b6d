"""What a hostile page or frame can send, and that the application survives it with its answers,
its memory and its window intact: numbers out of range, addresses with stray percent signs, a dead
web process, floods of unkeyed requests, oversized invocations and print requests. The real
executable against the loopback chat service."""

import os
import signal
import subprocess
import time

from harness import SCREEN, SessionTest, page

PORT = int(os.environ.get("QUORVEL_E2E_PORT", "47613"))
GREETING = "Hello, {}! You've been greeted from C++!"
# The largest body of a scheme request and the largest fallback message the bridge reads.
LIMIT = 1048576

# Helpers every page below shares. `stealKey` learns the invoke key the way a hostile main page
# could: by wrapping fetch while the bridge sends one invocation.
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
  const realFetch = window.fetch;
  window.fetch = (url, init) => { key = init.headers.get('Quorvel-Invoke-Key'); return realFetch(url, init); };
  await window.__QUORVEL__.invoke('greet', { name: 'key' });
  window.fetch = realFetch;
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

    def open(self, body, csp=False):
        fixture = self.session.fixture
        fixture.pages["/"] = hostile_page(body)
        if csp:
            # A connect-src without ipc: blocks the scheme, so the bridge uses the fallback.
            fixture.headers_for["/"] = [("Content-Security-Policy", "connect-src 'self'")]
        self.session.launch()

    def wait_report(self, kind, timeout=30.0):
        try:
            return self.session.fixture.wait_for(lambda r: r["kind"] == kind, timeout=timeout, what=f"the {kind!r} report")
        except AssertionError as failure:
            raise AssertionError(f"{failure}; the application's exit status: {self.session.app.poll()}") from None

    def mismatch_lines(self):
        return self.session.stderr_of().count("invoke key mismatch")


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
        self.open(OVERFLOW_PAGE)
        report = self.wait_report("overflow")
        self.assertIsNone(self.session.app.poll())
        self.assertEqual(report["greeting"], {"ok": GREETING.format("still here")})
        # Malformed fallback messages get the reader's text on the console, whichever frame sent them.
        self.assertEqual(report["errors"], [
            "number overflow parsing '1e400' at line 1 column 5",
            "number overflow parsing '-1e400' at line 1 column 6",
            "number overflow parsing '1e999' at line 1 column 6",
            "recursion limit exceeded at line 1 column 129",
        ])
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
        self._press(key)
        try:
            status = self.session.wait_exit(timeout=10)
        except subprocess.TimeoutExpired:
            self.fail(f"{key} did nothing once the web process had died")
        self.assertEqual(status, 0)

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

    def _rss_kb(self):
        with open(f"/proc/{self.session.app.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise AssertionError("no VmRSS for the application")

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


class InvocationSizeLimitTest(HostileSessionTest):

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
