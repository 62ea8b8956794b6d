"""The page bridge on a remote page: invocations over the "ipc" scheme and over the message-handler
fallback, with the real executable against the loopback chat service."""

import os
import re
import time

from harness import SessionTest, page

PORT = int(os.environ.get("QUORVEL_E2E_PORT", "47613"))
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


class PageBridgeTest(SessionTest):

    def _results(self, csp=False):
        fixture = self.session.fixture
        fixture.pages["/"] = CASES_PAGE
        if csp:
            fixture.headers_for["/"] = [BLOCKING_CSP]
        self.session.launch()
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
