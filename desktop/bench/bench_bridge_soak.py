#!/usr/bin/env python3
"""The page bridge under a long load: a page of the starter page's build (bridge_soak.js) makes
100,000 invocations by default, half over the "ipc" scheme and half over the message-handler
fallback, reloading every 10,000: "greet", plugin commands that access control refuses, echoes of
payloads over 10 KiB and of raw bytes, byte answers, channel streams of inline and fetched
messages, and event emissions. The page checks every answer against its call.

Fails (exit status 1) when a call was lost or answered twice or wrongly, when a transport was not
used, when callbacks or awaited events were left in the page, or when the pending channel store
was not empty at the end of a segment. Reports the UI process's resident set sampled as the calls
go, and its slope per 10,000 calls by least squares over the samples after the first segment (the
warm-up); the slope is a figure, not checked. `--short` (5,000 calls, one reload) is what CI runs.
Runs the real application under Xvfb with the end-to-end harness."""

import argparse
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import Session  # noqa: E402

GREETING = "Hello, {name}! You've been greeted from C++!"


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS for process %d" % pid)


def slope(points):
    """Least-squares slope of (x, y) points."""
    n = len(points)
    mean_x = sum(x for x, _ in points) / n
    mean_y = sum(y for _, y in points) / n
    spread = sum((x - mean_x) ** 2 for x, _ in points)
    return sum((x - mean_x) * (y - mean_y) for x, y in points) / spread if spread else 0.0


def segment_problems(report, plan):
    """What is wrong in one segment's report, as sentences."""
    problems = []
    number = report["number"]
    # Answers owed to earlier pages have all arrived before a segment's first call (the page waits
    # for the native side to owe none), so an answer for no call of the page after that is doubled
    # too, for a call whose identifiers the page does not know (a channel message's fetch).
    for field in ("lost", "wrong", "doubled", "strayAnswers", "lateSettled", "strayEvents", "eventsAwaited", "consoleErrors"):
        if report[field]:
            problems.append("segment %d: %s = %d" % (number, field, report[field]))
    if report["calls"] != plan["calls"]:
        problems.append("segment %d: %d of %d calls made" % (number, report["calls"], plan["calls"]))
    # The scheme half sends every call (and every channel fetch) as an "ipc:" fetch; the fallback
    # half may try the scheme only with the calls already in flight when it first failed.
    if report["schemeFetches"] < report["schemeCalls"]:
        problems.append("segment %d: only %d scheme requests for %d calls" % (number, report["schemeFetches"], report["schemeCalls"]))
    if report["schemeFailures"] < 1 or report["fallbackFetchAttempts"] > plan["lanes"]:
        problems.append("segment %d: the fallback was not used (%d scheme failures, %d scheme attempts after the switch)"
                        % (number, report["schemeFailures"], report["fallbackFetchAttempts"]))
    # The event listener's callback stays registered; every call's and channel's are gone.
    if report["callbacksLeft"] != 1:
        problems.append("segment %d: %d callbacks left registered, not 1" % (number, report["callbacksLeft"]))
    pending = report["pending"]
    if pending["pendingEntries"] != 0 or pending["pendingBytes"] != 0:
        problems.append("segment %d: the pending channel store holds %s entries, %s bytes"
                        % (number, pending["pendingEntries"], pending["pendingBytes"]))
    if not report["lateAnswersSent"]:
        problems.append("segment %d: late answers of the page before were never sent" % number)
    return problems


def soak(options, plan):
    os.environ["QUORVEL_E2E_PORT"] = str(options.port)
    session = Session()
    fixture = session.fixture
    fixture.pages["/soak-plan.json"] = json.dumps(plan)
    fixture.headers_for["/soak-plan.json"] = [("Access-Control-Allow-Origin", "*")]
    fixture.content_types["/soak-plan.json"] = "application/json"
    total = plan["segments"] * plan["calls"]
    samples = []
    segments = {}
    problems = []
    started = time.monotonic()
    try:
        app = session.launch(binary=options.app, name="soak")
        deadline = time.monotonic() + options.timeout
        seen = 0
        while len(segments) < plan["segments"] and not problems:
            with fixture.changed:
                while len(fixture.reports) == seen:
                    left = deadline - time.monotonic()
                    if left <= 0 or app.poll() is not None:
                        break
                    fixture.changed.wait(min(left, 1.0))
                fresh = fixture.reports[seen:]
                seen = len(fixture.reports)
            if not fresh and (time.monotonic() >= deadline or app.poll() is not None):
                problems.append("the application ended (status %s)" % app.returncode if app.poll() is not None
                                else "timed out after %d of %d segments" % (len(segments), plan["segments"]))
                break
            for report in fresh:
                if report["kind"] == "progress":
                    samples.append((report["calls"], resident_kib(app.pid)))
                elif report["kind"] == "segment":
                    segments[report["number"]] = report
                    problems += segment_problems(report, plan)
                elif report["kind"] == "failure":
                    problems.append("segment %s failed: %s" % (report["number"], report["failure"]))
        elapsed = time.monotonic() - started
        if app.poll() is None:
            samples.append((total, resident_kib(app.pid)))
    finally:
        session.close()
    problems += ["critical: " + line for line in session.criticals]
    return samples, segments, problems, elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--calls", type=int, default=100_000)
    parser.add_argument("--reload-every", type=int, default=10_000)
    parser.add_argument("--lanes", type=int, default=16, help="calls in flight at a time")
    parser.add_argument("--short", action="store_true", help="5,000 calls with one reload")
    parser.add_argument("--timeout", type=float, help="seconds for the whole soak")
    options = parser.parse_args()
    if options.short:
        options.calls, options.reload_every = 5_000, 2_500
    if options.calls % options.reload_every:
        parser.error("--calls must be a multiple of --reload-every")
    if options.timeout is None:
        options.timeout = 60 + options.calls / 200
    plan = {
        "segments": options.calls // options.reload_every,
        "calls": options.reload_every,
        "lanes": options.lanes,
        "lateAtReload": 4,
        "callTimeoutMs": 30_000,
        "progressEvery": max(options.reload_every // 10, 1),
        "greeting": GREETING,
    }

    samples, segments, problems, elapsed = soak(options, plan)

    print("bridge soak: %d calls in %d segments (a reload between segments), %d in flight, %.0f s"
          % (options.calls, plan["segments"], options.lanes, elapsed))
    for number in sorted(segments):
        r = segments[number]
        print("  segment %2d: lost %d, wrong %d, doubled %d; pending store %s entries; scheme requests %d;"
              " of earlier pages: %d answers before the first call, %d after"
              % (number, r["lost"], r["wrong"], r["doubled"], r["pending"]["pendingEntries"], r["schemeFetches"],
                 r["strayAnswersBefore"], r["strayAnswers"]))
        for sample in r["samples"]:
            print("      %s" % json.dumps(sample))
        for text in r["consoleErrorTexts"]:
            print("      console.error: %s" % text)
    warm = [(calls, kib) for calls, kib in samples if calls >= plan["calls"]]
    if len(warm) >= 2:
        per_10k = slope(warm) * 10_000
        print("UI process resident set: %d KiB after %d calls, %d KiB after the warm-up, %d KiB at the end, %d KiB at most"
              % (samples[0][1], samples[0][0], warm[0][1], samples[-1][1], max(kib for _, kib in samples)))
        print("  slope after the first segment: %+.1f KiB per 10,000 calls (%+.3f%% of the mean), %d samples"
              % (per_10k, 100 * per_10k / (sum(k for _, k in warm) / len(warm)), len(warm)))
    else:
        print("UI process resident set: too few samples after the warm-up for a slope")
    if problems:
        print("FAILED:")
        for problem in problems:
            print("  " + problem)
        return 1
    print("every call settled once with its own answer; the pending channel store was empty after every segment")
    return 0


if __name__ == "__main__":
    sys.exit(main())
