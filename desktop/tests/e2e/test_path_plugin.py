"""The path plugin with the real executable: each of its granted commands called from the built-in
starter page in the window "main" (through the access probe build), over both transports. The
remote page's refusal is test_access_control.py's, for every command of the catalogue."""

import json
import os

from catalogue import granted
from harness import SessionTest

BUNDLE = "com.tamberlinlabs.quorvel.desktop"


def call(id, command, payload):
    return {"id": id, "cmd": "plugin:path|" + command, "payload": payload}


def calls_and_answers(home, cwd):
    """(call, expected answer) for every command, good arguments and bad ones."""
    data = os.path.join(home, "data")
    return [
        (call("home", "resolve_directory", {"directory": 21}), {"ok": home}),
        (call("app data", "resolve_directory", {"directory": 14}), {"ok": f"{data}/{BUNDLE}"}),
        (call("app log", "resolve_directory", {"directory": 17}), {"ok": f"{data}/{BUNDLE}/logs"}),
        (call("app config with a path", "resolve_directory", {"directory": 13, "path": "a/../b.json"}),
         {"ok": os.path.join(home, "config", BUNDLE, "b.json")}),
        (call("desktop by default", "resolve_directory", {"directory": 18}), {"ok": f"{home}/Desktop"}),
        (call("music from user-dirs", "resolve_directory", {"directory": 1}), {"ok": f"{home}/Tunes"}),
        (call("unknown directory", "resolve_directory", {"directory": 99}),
         {"error": "invalid args `directory` for command `resolve_directory`: invalid value: integer `99`, expected a base directory from 1 to 23"}),
        (call("resolve relative", "resolve", {"paths": ["a", "b/../c"]}), {"ok": f"{cwd}/a/c"}),
        (call("resolve absolute", "resolve", {"paths": ["x", "/r", "s/"]}), {"ok": "/r/s"}),
        (call("normalize", "normalize", {"path": "/a//b/./c/../ü/"}), {"ok": "/a/b/ü/"}),
        (call("normalize empty", "normalize", {"path": ""}), {"ok": "."}),
        (call("join", "join", {"paths": ["a", "", "../..", "b"]}), {"ok": "../b"}),
        (call("dirname", "dirname", {"path": "/a/b/"}), {"ok": "/a"}),
        (call("extname", "extname", {"path": "archive.tar.gz"}), {"ok": ".gz"}),
        (call("basename", "basename", {"path": "/a/Bild.jpeg", "ext": ".jpeg"}), {"ok": "Bild"}),
        (call("is_absolute", "is_absolute", {"path": "/x"}), {"ok": True}),
        (call("is_absolute relative", "is_absolute", {"path": "x"}), {"ok": False}),
        (call("wrong type", "join", {"paths": "a"}),
         {"error": "invalid args `paths` for command `join`: invalid type: string \"a\", expected a sequence"}),
        (call("missing key", "dirname", {}), {"error": "invalid args `path` for command `dirname`: command dirname missing required key path"}),
        (call("bytes payload", "basename", [1, 2]),
         {"error": "invalid args `path` for command `basename`: command basename expected a value for key path but the IPC call used a bytes payload"}),
        (call("no such command", "frobnicate", {}), {"error": "Command plugin:path|frobnicate not allowed by ACL"}),
    ]


class StarterPagePathTest(SessionTest):

    def test_each_path_command_answers_the_starter_page_in_main(self):
        fixture = self.session.fixture
        home = self.session.home
        os.makedirs(os.path.join(home, "config"), exist_ok=True)
        with open(os.path.join(home, "config", "user-dirs.dirs"), "w") as f:
            f.write('# written by the test\nXDG_MUSIC_DIR="$HOME/Tunes"\n')
        cases = calls_and_answers(home, os.getcwd())
        # Every command the catalogue grants is asked, whatever its number.
        self.assertEqual({c["cmd"].split("|")[1] for c, _ in cases} - {"frobnicate"}, granted("path"))
        fixture.pages["/commands.json"] = json.dumps([c for c, _ in cases])
        fixture.headers_for["/commands.json"] = [("Access-Control-Allow-Origin", "*")]
        self.session.launch(os.path.join(os.path.dirname(os.environ["QUORVEL_E2E_BIN"]), "quorvel-e2e-access"))
        report = fixture.wait_for(lambda r: r["kind"] == "probe", timeout=40, what="the probe's answers")
        self.assertNotIn("failure", report)
        self.assertTrue(report["page"].startswith("quorvel://localhost/"), report["page"])
        for transport in ("scheme", "fallback"):
            for case, expected in cases:
                with self.subTest(transport=transport, call=case["id"]):
                    if case["id"] == "bytes payload" and transport == "fallback":
                        # The fallback sends every payload as JSON: an array is not an object.
                        expected = {"error": "invalid args `path` for command `basename`: command basename missing required key path"}
                    self.assertEqual(report[transport][case["id"]], expected)


if __name__ == "__main__":
    import unittest
    unittest.main()
