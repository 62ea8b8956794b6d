"""Access control with the real executable: the chat service's remote page is refused every plugin
command of the catalogue, over both transports; the built-in starter page in the window "main"
passes the check for exactly the granted commands."""

import json
import os

from catalogue import COMMANDS, GRANTED
from harness import SessionTest, page

UNKNOWN_PLUGIN = "plugin:nothing|here"
FALLBACK_WARNING = "IPC custom protocol failed, Quorvel will now use the postMessage interface instead"
BLOCKING_CSP = ("Content-Security-Policy", "connect-src 'self'")


def refusal(command):
    return {"error": f"Command {command} not allowed by ACL"}


PLUGINS = sorted({command.split("|")[0] for command in COMMANDS})

# Arguments a command would take from a page that may use it, so that the refusal is seen to come
# before anything looks at them; every command is asked with {} as well.
ARGUMENTS = {
    "plugin:app|register_listener": {"event": "app-resumed", "handler": 1},
    "plugin:app|remove_listener": {"event": "app-resumed", "eventId": 1},
    "plugin:event|listen": {"event": "remote", "target": {"kind": "Any"}, "handler": 1},
    "plugin:event|emit": {"event": "remote", "payload": {"a": 1}},
    "plugin:image|new": {"rgba": [0, 0, 0, 0], "width": 1, "height": 1},
    "plugin:image|from_bytes": {"bytes": [137, 80, 78, 71]},
    "plugin:image|from_path": {"path": "/etc/hostname"},
    "plugin:image|rgba": {"rid": 1},
    "plugin:image|size": {"rid": 1},
    "plugin:resources|close": {"rid": 1},
    "plugin:menu|new": {"kind": "Menu", "options": {}},
    "plugin:menu|append": {"rid": 1, "kind": "Menu", "items": []},
    "plugin:menu|insert": {"rid": 1, "kind": "Menu", "items": [], "position": 0},
    "plugin:menu|remove": {"rid": 1, "kind": "Menu", "item": 2},
    "plugin:menu|popup": {"rid": 1, "kind": "Menu", "window": None, "at": None},
    "plugin:menu|set_as_app_menu": {"rid": 1},
    "plugin:menu|set_as_window_menu": {"rid": 1, "window": None},
    "plugin:menu|set_text": {"rid": 1, "kind": "MenuItem", "text": "x"},
    "plugin:menu|set_accelerator": {"rid": 1, "kind": "MenuItem", "accelerator": "Ctrl+Q"},
    "plugin:menu|set_checked": {"rid": 1, "kind": "Check", "checked": True},
    "plugin:opener|open_url": {"url": "https://example.org/"},
    "plugin:path|resolve_directory": {"directory": 21},
    "plugin:path|join": {"paths": ["a", "b"]},
    "plugin:path|basename": {"path": "/a/b.jpeg", "ext": ".jpeg"},
    "plugin:tray|new": {"options": {"id": "remote"}},
    "plugin:tray|get_by_id": {"id": "remote"},
    "plugin:tray|set_icon": {"rid": 1, "icon": None},
    "plugin:tray|set_title": {"rid": 1, "title": "x"},
    "plugin:tray|set_visible": {"rid": 1, "visible": True},
    "plugin:window|monitor_from_point": {"x": 1, "y": 1},
    "plugin:window|title": {"label": "main"},
    "plugin:webview|webview_size": {"label": "main"},
}


def remote_calls():
    """Every command of the catalogue with {}, again with arguments where it takes some and, for
    image bytes, as a raw-bytes invocation; a command no plugin has for each plugin of the
    catalogue, and a plugin that does not exist. Each call is {id, cmd, payload, bytes?}, `bytes`
    asking the page for a raw payload of that many bytes."""
    calls = [{"id": command, "cmd": command, "payload": {}} for command in COMMANDS + [UNKNOWN_PLUGIN]]
    calls += [{"id": command + " with arguments", "cmd": command, "payload": payload} for command, payload in ARGUMENTS.items()]
    calls.append({"id": "plugin:image|from_bytes as raw bytes", "cmd": "plugin:image|from_bytes", "payload": None, "bytes": 8})
    calls += [{"id": f"{plugin}|frobnicate", "cmd": f"{plugin}|frobnicate", "payload": {}} for plugin in PLUGINS]
    return calls


REMOTE_PAGE = page("""
<script>
const warnings = [];
const originalWarn = console.warn;
console.warn = (...args) => { warnings.push(args.join(' ')); originalWarn.apply(console, args); };
addEventListener('load', async () => {
  const answers = {};
  const ask = async ({ id, cmd, payload, bytes }) => {
    const argument = bytes === undefined ? payload : new Uint8Array(bytes).fill(137);
    try { answers[id] = { ok: await window.__QUORVEL__.invoke(cmd, argument) }; }
    catch (error) { answers[id] = { error: error }; }
  };
  // The first invocation alone: when the scheme is blocked, it moves the page to the fallback
  // and every later one goes there directly.
  const [first, ...rest] = %s;
  await ask(first);
  await Promise.all(rest.map(ask));
  report('answers', { answers: answers, warnings: warnings });
});
</script>""" % json.dumps(remote_calls()))


class RemotePageTest(SessionTest):
    maxDiff = None

    def _answers(self, csp):
        fixture = self.session.fixture
        fixture.pages["/"] = REMOTE_PAGE
        if csp:
            fixture.headers_for["/"] = [BLOCKING_CSP]
        self.session.launch()
        return fixture.wait_for(lambda r: r["kind"] == "answers", timeout=40, what="the answers")

    def _assert_all_refused(self, report):
        # The table of arguments names only commands of the catalogue: a renamed command is not
        # left behind asked under its old name.
        self.assertLessEqual(set(ARGUMENTS), set(COMMANDS))
        calls = remote_calls()
        answers = report["answers"]
        self.assertEqual(set(answers), {c["id"] for c in calls})
        # All that were let through at once, not only the first.
        wrong = {c["id"]: answers[c["id"]] for c in calls if answers[c["id"]] != refusal(c["cmd"])}
        self.assertEqual(wrong, {})

    def test_every_catalogue_command_is_refused_over_the_scheme(self):
        report = self._answers(csp=False)
        self._assert_all_refused(report)
        self.assertEqual(report["warnings"], [])

    def test_every_catalogue_command_is_refused_over_the_fallback(self):
        report = self._answers(csp=True)
        self._assert_all_refused(report)
        self.assertEqual(report["warnings"].count(FALLBACK_WARNING), 1)


class LocalPageTest(SessionTest):

    def test_the_starter_page_in_main_passes_the_check_for_the_granted_commands_only(self):
        # Both outcomes are tried: some commands of the catalogue are granted, some are not.
        self.assertTrue(GRANTED and set(GRANTED) < set(COMMANDS))
        fixture = self.session.fixture
        fixture.pages["/commands.json"] = json.dumps(COMMANDS + [UNKNOWN_PLUGIN])
        fixture.headers_for["/commands.json"] = [("Access-Control-Allow-Origin", "*")]
        self.session.launch(os.path.join(os.path.dirname(os.environ["QUORVEL_E2E_BIN"]), "quorvel-e2e-access"))
        report = fixture.wait_for(lambda r: r["kind"] == "probe", timeout=40, what="the probe's answers")
        self.assertNotIn("failure", report)
        self.assertTrue(report["page"].startswith("quorvel://localhost/"), report["page"])
        self.assertEqual(report["warnings"].count(FALLBACK_WARNING), 1)

        for transport in ("scheme", "fallback"):
            answers = report[transport]
            self.assertEqual(set(answers), set(COMMANDS + [UNKNOWN_PLUGIN]), transport)
            for command, answer in answers.items():
                with self.subTest(transport=transport, command=command):
                    if command in GRANTED:
                        self.assertNotEqual(answer, refusal(command))
                        self.assertNotIn("not allowed by ACL", json.dumps(answer))
                    else:
                        self.assertEqual(answer, refusal(command))
            refused = {c for c, a in answers.items() if a == refusal(c)}
            self.assertEqual(refused, set(COMMANDS) - set(GRANTED) | {UNKNOWN_PLUGIN}, transport)


if __name__ == "__main__":
    import unittest
    unittest.main()
