"""The hostile floods of the end-to-end tests (tests/e2e/test_hostile_pages.py), measured on two
builds of the application in the same run, one after the other: the UI process's peak resident set
above where it started, the refused messages the application handled per second (counted by their
invoke-key mismatch lines: a build that parses a message before it compares the key answers the
frame's unkeyed ones on the console instead, and shows none), and how long a Ctrl+Q pressed during
the flood took to end it (infinite: not within 30 s, after which the build is ended). Prints each figure and the second build's as a
ratio of the first's. Run by hand:

    python3 desktop/bench/bench_hostile_floods.py BASELINE_BINARY BINARY [ROUNDS]

Both binaries are builds like quorvel-e2e (the chat service at the end-to-end fixture's address)."""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import test_hostile_pages as pages  # noqa: E402
from harness import Session  # noqa: E402

FLOODS = {
    "frame, unkeyed": pages.FRAME_FLOOD_PAGE,
    "main page, wrong key": pages.WRONG_KEY_FLOOD_PAGE,
    "refused command, scheme": pages.REFUSED_COMMAND_FLOOD_PAGE,
}
FLOOD_SECONDS = 6.0
QUIT_PATIENCE = 30.0


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def measure(binary, body):
    session = Session()
    try:
        session.fixture.pages["/"] = pages.hostile_page(pages.WAIT_FOR_GO + body)
        app = session.launch(binary)
        session.fixture.wait_for(lambda r: r["kind"] == "ready", timeout=60)
        window = session.main_window()
        session.x("xdotool", "windowactivate", "--sync", window, check=False)
        session.x("xdotool", "windowfocus", "--sync", window, check=False)
        before = rss_kb(app.pid)
        handled_before = session.stderr_of().count("invoke key mismatch")
        session.fixture.pages["/go"] = "go"
        started = time.monotonic()
        peak = before
        while time.monotonic() - started < FLOOD_SECONDS:
            peak = max(peak, rss_kb(app.pid) or 0)
            time.sleep(0.2)
        handled = session.stderr_of().count("invoke key mismatch") - handled_before
        session.x("xdotool", "key", "--clearmodifiers", "ctrl+q")
        pressed = time.monotonic()
        while app.poll() is None and time.monotonic() - pressed < QUIT_PATIENCE:
            peak = max(peak, rss_kb(app.pid) or 0)
            time.sleep(0.1)
        quit_after = time.monotonic() - pressed if app.poll() is not None else float("inf")
        return {"growth_mib": (peak - before) / 1024, "per_second": handled / FLOOD_SECONDS, "quit_s": quit_after}
    finally:
        session.close()


def main():
    baseline, binary = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    for name, body in FLOODS.items():
        for round_ in range(rounds):
            old = measure(baseline, body)
            new = measure(binary, body)
            print(f"{name} (round {round_ + 1}):")
            for key, label in (("growth_mib", "peak RSS growth, MiB"), ("per_second", "refused messages handled per s"),
                               ("quit_s", "Ctrl+Q to exit, s")):
                ratio = new[key] / old[key] if old[key] not in (0, float("inf")) else float("nan")
                print(f"  {label:32} baseline {old[key]:8.1f}  build {new[key]:8.1f}  ratio {ratio:6.3f}")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
