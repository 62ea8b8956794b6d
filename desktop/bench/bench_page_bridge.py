#!/usr/bin/env python3
"""Invocations of "greet" per second, awaited one after another from a page, over the "ipc" scheme
and over the message-handler fallback, as ratios against the bare engine's round trips measured
in the same run: a fetch POST to a custom scheme answered at once, and a postMessage answered by
evaluating a script. Runs the real application and a bare WebKitGTK program under Xvfb. The bare
program also runs with the bridge's wire format and the page-side work every invocation needs
("wire scheme", "wire message"), which parts what the format costs from what the bridge adds.

Beside the rates, the CPU time per call of the UI process and of the web process over the timed
calls: on two shared cores the rates of single rounds spread by ±15 %, the CPU times much less."""

import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import Session, page  # noqa: E402
from bench_processes import command, cpu_seconds, descendants  # noqa: E402

WARM_UP = 100
CALLS = 1000

LOOP = """
<script>
async function measure(call) {
  for (let i = 0; i < %(warm)d; i++) await call();
  // The benchmark reads the processes' CPU times now and after the last call.
  report('timing', {});
  await new Promise((resolve) => setTimeout(resolve, 300));
  const start = performance.now();
  for (let i = 0; i < %(calls)d; i++) await call();
  return %(calls)d / ((performance.now() - start) / 1000);
}
// What the bridge's page side has to do for one invocation, and nothing more: random callback
// identifiers kept in a map, a promise settled by runCallback, the payload encoded with the
// bridge's replacer, and the wire format of each transport. Made on the bare program's page only.
function makeWire() {
  const callbacks = new Map();
  const identifiers = new Uint32Array(64);
  let next = identifiers.length;
  function identifier() {
    if (next === identifiers.length) { crypto.getRandomValues(identifiers); next = 0; }
    return identifiers[next++];
  }
  function runCallback(id, data) { const callback = callbacks.get(id); if (callback) callback(data); }
  function replacer(_key, value) {
    if (value === null || typeof value !== 'object') return value;
    if (value instanceof Map) return Object.fromEntries(value.entries());
    if (value instanceof Uint8Array) return Array.from(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    return value;
  }
  const key = '0123456789abcdef0123456789abcdef';
  function byMessage(message) {
    const options = Object.assign({}, message.options, { customProtocolIpcBlocked: true });
    window.webkit.messageHandlers.raw.postMessage(JSON.stringify({ cmd: message.cmd, callback: message.callback,
      error: message.error, options: options, payload: message.payload, key: key }, replacer));
  }
  function byScheme(message) {
    const headers = new Headers({});
    headers.set('Content-Type', 'application/json');
    headers.set('Quorvel-Callback', String(message.callback));
    headers.set('Quorvel-Error', String(message.error));
    headers.set('Quorvel-Invoke-Key', key);
    fetch('raw://localhost/' + encodeURIComponent(message.cmd), { method: 'POST', body: JSON.stringify(message.payload, replacer), headers: headers })
      .then((response) => {
        const succeeded = response.headers.get('Quorvel-Response-Status') === 'ok';
        const type = (response.headers.get('content-type') || '').split(',')[0];
        return (type === 'application/json' ? response.json() : response.arrayBuffer())
          .then((data) => runCallback(succeeded ? message.callback : message.error, data));
      });
  }
  function invoke(send, cmd, payload) {
    return new Promise((resolve, reject) => {
      const callback = identifier();
      const error = identifier();
      callbacks.set(callback, (data) => { callbacks.delete(callback); callbacks.delete(error); resolve(data); });
      callbacks.set(error, (data) => { callbacks.delete(callback); callbacks.delete(error); reject(data); });
      send({ cmd: cmd, callback: callback, error: error, payload: payload, options: undefined });
    });
  }
  window.__QUORVEL__ = { runCallback: runCallback };
  return { byMessage: (cmd, payload) => invoke(byMessage, cmd, payload), byScheme: (cmd, payload) => invoke(byScheme, cmd, payload) };
}
let wire = null;
const calls = {
  bridge: () => window.__QUORVEL__.invoke('greet', { name: 'x' }),
  wireScheme: () => (wire = wire || makeWire()).byScheme('greet', { name: 'x' }),
  wireMessage: () => (wire = wire || makeWire()).byMessage('greet', { name: 'x' }),
  rawScheme: () => fetch('raw://localhost/greet', { method: 'POST', body: '{"name":"x"}',
                                                     headers: { 'Content-Type': 'application/json' } }).then((r) => r.json()),
  rawMessage: () => new Promise((resolve) => { window.__rawAnswer = resolve; window.webkit.messageHandlers.raw.postMessage('{"name":"x"}'); }),
};
addEventListener('load', async () => {
  const kind = new URLSearchParams(location.search).get('kind');
  const rate = await measure(calls[kind]);
  report('rate', { rate: rate, transport: kind });
});
</script>""" % {"warm": WARM_UP, "calls": CALLS}


def tree_cpu_seconds(pid):
    """CPU time so far of the UI process `pid` and of its web processes."""
    web = [child for child in descendants(pid) if command(child).startswith("WebKitWebProc")]
    return {"ui": cpu_seconds(pid), "web": sum(cpu_seconds(child) for child in web)}


def measure(session, binary, path, name, extra=()):
    """The round trips per second, and the CPU microseconds per call of the UI and web processes."""
    session.fixture.reports.clear()
    process = session.launch(binary=binary, args=[], name=name) if binary == session.app_binary else \
        session._spawn([binary, "http://127.0.0.1:%d%s" % (session.port, path), *extra], name)
    try:
        session.fixture.wait_for(lambda r: r["kind"] == "timing", timeout=120, what=name)
        before = tree_cpu_seconds(process.pid)
        report = session.fixture.wait_for(lambda r: r["kind"] == "rate", timeout=120, what=name)
        after = tree_cpu_seconds(process.pid)
    finally:
        process.terminate()
        process.wait(timeout=10)
    return report["rate"], {kind: (after[kind] - before[kind]) * 1e6 / CALLS for kind in after}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--raw", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--rounds", type=int, default=5)
    options = parser.parse_args()

    os.environ["QUORVEL_E2E_PORT"] = str(options.port)
    session = Session()
    session.app_binary = options.app
    session.port = options.port
    fixture = session.fixture
    rates = {"scheme": [], "fallback": [], "raw scheme": [], "raw message": [], "raw distinct": [],
             "wire scheme": [], "wire message": []}
    cpu = {name: [] for name in rates}

    def record(name, measured):
        rates[name].append(measured[0])
        cpu[name].append(measured[1])

    try:
        for round_number in range(options.rounds):
            # The application always loads "/": its page decides the transport.
            fixture.pages["/"] = page(LOOP.replace("get('kind')", "get('kind') || 'bridge'"))
            fixture.headers_for["/"] = []
            fixture.pages["/raw"] = page(LOOP)
            record("scheme", measure(session, options.app, "/", "scheme-%d" % round_number))
            record("raw scheme", measure(session, options.raw, "/raw?kind=rawScheme", "raw-scheme-%d" % round_number))
            fixture.headers_for["/"] = [("Content-Security-Policy", "connect-src 'self'")]
            record("fallback", measure(session, options.app, "/", "fallback-%d" % round_number))
            fixture.headers_for["/"] = []
            record("raw message", measure(session, options.raw, "/raw?kind=rawMessage", "raw-message-%d" % round_number))
            record("raw distinct", measure(session, options.raw, "/raw?kind=rawMessage", "raw-distinct-%d" % round_number,
                                           extra=["--distinct-answers"]))
            record("wire scheme", measure(session, options.raw, "/raw?kind=wireScheme", "wire-scheme-%d" % round_number,
                                          extra=["--wire"]))
            record("wire message", measure(session, options.raw, "/raw?kind=wireMessage", "wire-message-%d" % round_number,
                                           extra=["--wire"]))
    finally:
        session.close()

    # Each round measures the bridge and its baseline back to back, so the ratio of a round is
    # less disturbed by other load on the machine than a ratio of separate medians would be.
    median = {name: statistics.median(values) for name, values in rates.items()}
    print("round trips per second, median of %d rounds of %d calls:" % (options.rounds, CALLS))
    for name, value in median.items():
        print("  %-12s %8.0f/s   (rounds: %s)" % (name, value, ", ".join("%.0f" % v for v in rates[name])))
    # "raw distinct" answers each message with a script of its own, as an answer naming its
    # callback must be; "raw message" answers with one constant script, which the engine compiles
    # only once.
    # "wire scheme" and "wire message" are the bare program doing what the wire format asks of every
    # call on both sides and nothing else: what is left between them and the bridge is the bridge's
    # own work; between them and "raw scheme" or "raw distinct", the format's.
    for bridge, raw in (("scheme", "raw scheme"), ("fallback", "raw message"), ("fallback", "raw distinct"),
                        ("scheme", "wire scheme"), ("fallback", "wire message"),
                        ("wire scheme", "raw scheme"), ("wire message", "raw distinct")):
        ratios = [b / r for b, r in zip(rates[bridge], rates[raw])]
        print("ratio %-12s / %-12s: median %.2f   (rounds: %s)" % (bridge, raw, statistics.median(ratios),
                                                             ", ".join("%.2f" % v for v in ratios)))
    print("CPU microseconds per call, median of the rounds:")
    for name, rounds in cpu.items():
        print("  %-12s UI process %5.0f   web process %5.0f" % (
            name, statistics.median(r["ui"] for r in rounds), statistics.median(r["web"] for r in rounds)))


if __name__ == "__main__":
    main()
