"""Access control with the real executable: the chat service's remote page is refused every plugin
command of the catalogue, over both transports; the built-in starter page in the window "main"
passes the check for exactly the granted commands."""

import json
import os
import sys
from pathlib import Path

from harness import SessionTest, page

DESKTOP = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(DESKTOP / "generators"))

import resolve_access  # noqa: E402

UNKNOWN_PLUGIN = "plugin:nothing|here"
FALLBACK_WARNING = "IPC custom protocol failed, Quorvel will now use the postMessage interface instead"
BLOCKING_CSP = ("Content-Security-Policy", "connect-src 'self'")


def refusal(command):
    return {"error": f"Command {command} not allowed by ACL"}


def catalogue_and_grants():
    catalogue = resolve_access.load_catalogue(DESKTOP / "permissions")
    commands = []
    for key, manifest in catalogue.items():
        names = set()
        for permission in manifest.permissions.values():
            names.update(permission.allowed + permission.denied)
        commands += [resolve_access.full_command_name(key, name) for name in sorted(names)]
    table = resolve_access.resolve(catalogue, resolve_access.load_capabilities(DESKTOP / "capabilities"))
    return commands, list(table.allowed)


COMMANDS, GRANTED = catalogue_and_grants()

REMOTE_PAGE = page("""
<script>
const warnings = [];
const originalWarn = console.warn;
console.warn = (...args) => { warnings.push(args.join(' ')); originalWarn.apply(console, args); };
addEventListener('load', async () => {
  const answers = {};
  const ask = async (command) => {
    try { answers[command] = { ok: await window.__QUORVEL__.invoke(command, {}) }; }
    catch (error) { answers[command] = { error: error }; }
  };
  // The first invocation alone: when the scheme is blocked, it moves the page to the fallback
  // and every later one goes there directly.
  const [first, ...rest] = %s;
  await ask(first);
  await Promise.all(rest.map(ask));
  report('answers', { answers: answers, warnings: warnings });
});
</script>""" % json.dumps(COMMANDS + [UNKNOWN_PLUGIN]))


class RemotePageTest(SessionTest):

    def _answers(self, csp):
        fixture = self.session.fixture
        fixture.pages["/"] = REMOTE_PAGE
        if csp:
            fixture.headers_for["/"] = [BLOCKING_CSP]
        self.session.launch()
        return fixture.wait_for(lambda r: r["kind"] == "answers", timeout=40, what="the answers")

    def _assert_all_refused(self, report):
        answers = report["answers"]
        self.assertEqual(set(answers), set(COMMANDS + [UNKNOWN_PLUGIN]))
        for command, answer in answers.items():
            self.assertEqual(answer, refusal(command), command)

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
