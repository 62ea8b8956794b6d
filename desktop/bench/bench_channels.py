#!/usr/bin/env python3
"""Channel throughput: a command streams messages of 1 KiB, 64 KiB and 1 MiB (raw bytes and JSON)
to a page callback, timed from the invocation until the page has every message and the end.
Reported as messages/s and MB/s, and as ratios against the bare engine's round trip measured in
the same run: awaited fetch POSTs to a custom scheme answered at once with as many bytes, and
with a tiny JSON body. The application's own awaited "greet" invocations are measured beside them
for scale. Runs the real application (its test build's "e2e_stream" command) and a bare WebKitGTK
program under Xvfb."""

import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import Session, page  # noqa: E402

KIB = 1024
MIB = 1024 * 1024
# Messages per measurement, by size: enough for about a second of work each.
COUNTS = {1 * KIB: 2000, 64 * KIB: 400, 1 * MIB: 60}

CHANNEL_PAGE = """
<script>
function stream(count, kind, size) {
  const bridge = window.__QUORVEL__;
  return new Promise((resolve) => {
    let received = 0;
    let end = null;
    const id = bridge.transformCallback((data) => {
      if (data.end) end = data.index; else received++;
      if (end !== null && received === end) resolve();
    });
    const messages = Array.from({ length: count }, () => ({ kind: kind, size: size }));
    bridge.invoke('e2e_stream', { onMessage: '__CHANNEL__:' + id, messages: messages });
  });
}
addEventListener('load', async () => {
  await stream(Math.ceil(%(count)d / 10), '%(kind)s', %(size)d);
  const start = performance.now();
  await stream(%(count)d, '%(kind)s', %(size)d);
  report('rate', { rate: %(count)d / ((performance.now() - start) / 1000) });
});
</script>"""

BRIDGE_PAGE = """
<script>
addEventListener('load', async () => {
  const call = () => window.__QUORVEL__.invoke('greet', { name: 'x' });
  for (let i = 0; i < %(count)d / 10; i++) await call();
  const start = performance.now();
  for (let i = 0; i < %(count)d; i++) await call();
  report('rate', { rate: %(count)d / ((performance.now() - start) / 1000) });
});
</script>"""

RAW_PAGE = """
<script>
async function measure(count, path) {
  const call = () => fetch('raw://localhost' + path, { method: 'POST' }).then((r) => r.arrayBuffer());
  for (let i = 0; i < Math.ceil(count / 10); i++) await call();
  const start = performance.now();
  for (let i = 0; i < count; i++) await call();
  return count / ((performance.now() - start) / 1000);
}
addEventListener('load', async () => {
  const query = new URLSearchParams(location.search);
  report('rate', { rate: await measure(Number(query.get('count')), query.get('path')) });
});
</script>"""


def measure(session, argv, name):
    session.fixture.reports.clear()
    process = session._spawn(argv, name)
    try:
        report = session.fixture.wait_for(lambda r: r["kind"] == "rate", timeout=300, what=name)
    finally:
        process.terminate()
        process.wait(timeout=10)
    return report["rate"]


def label(size):
    return "%d KiB" % (size // KIB) if size < MIB else "%d MiB" % (size // MIB)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--raw", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()

    os.environ["QUORVEL_E2E_PORT"] = str(options.port)
    session = Session()
    fixture = session.fixture
    fixture.pages["/raw"] = page(RAW_PAGE)
    address = "http://127.0.0.1:%d/raw?count=%d&path=%s"
    rates = {}
    try:
        for round_number in range(options.rounds):
            rates.setdefault("raw tiny", []).append(
                measure(session, [options.raw, address % (options.port, 2000, "/greet")], "raw-tiny-%d" % round_number))
            fixture.pages["/"] = page(BRIDGE_PAGE % {"count": 2000})
            rates.setdefault("bridge tiny", []).append(measure(session, [options.app], "bridge-tiny-%d" % round_number))
            for size, count in COUNTS.items():
                for kind in ("raw", "json"):
                    fixture.pages["/"] = page(CHANNEL_PAGE % {"count": count, "kind": kind, "size": size})
                    rates.setdefault((kind, size), []).append(
                        measure(session, [options.app], "channel-%s-%d-%d" % (kind, size, round_number)))
                rates.setdefault(("raw scheme", size), []).append(
                    measure(session, [options.raw, address % (options.port, count, "/bytes/%d" % size)],
                            "raw-%d-%d" % (size, round_number)))
    finally:
        session.close()

    # Each round measures the channel and its baselines back to back, so a round's ratio is less
    # disturbed by other load on the machine than a ratio of separate medians would be.
    def ratio(name, baseline):
        return statistics.median(a / b for a, b in zip(rates[name], rates[baseline]))

    print("medians of %d rounds; ratios are medians of per-round ratios" % options.rounds)
    print("  bare engine, tiny JSON round trip: %8.0f/s" % statistics.median(rates["raw tiny"]))
    print("  Quorvel, awaited \"greet\" invocation: %8.0f/s (%.2f of the bare round trip)"
          % (statistics.median(rates["bridge tiny"]), ratio("bridge tiny", "raw tiny")))
    print("  %-6s %-6s %12s %10s %14s %14s" % ("size", "kind", "messages/s", "MB/s", "/ raw same", "/ raw tiny"))
    for size in COUNTS:
        raw = statistics.median(rates[("raw scheme", size)])
        print("  %-6s %-6s %12.0f %10.1f %14s %14s" % (label(size), "bare", raw, raw * size / 1e6, "1.00",
                                                     "%.2f" % ratio(("raw scheme", size), "raw tiny")))
        for kind in ("raw", "json"):
            rate = statistics.median(rates[(kind, size)])
            print("  %-6s %-6s %12.0f %10.1f %14.2f %14.2f" % (label(size), kind, rate, rate * size / 1e6,
                                                             ratio((kind, size), ("raw scheme", size)),
                                                             ratio((kind, size), "raw tiny")))


if __name__ == "__main__":
    main()
