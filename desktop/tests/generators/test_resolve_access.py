"""The access-control resolver on small fixture catalogues."""

import contextlib
import io
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

DESKTOP = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(DESKTOP / "generators"))

import resolve_access  # noqa: E402

FILES = {
    "permissions/files.toml": """
        key = "core:files"
        commands = ["read", "write_all", "remove"]
        [default]
        permissions = ["allow-read", "reading"]
        [[set]]
        identifier = "reading"
        permissions = ["allow-read", "deny-remove"]
    """,
    "permissions/core.toml": """
        key = "core"
        [default]
        permissions = ["core:files:default", "net:default"]
    """,
    "permissions/net.toml": """
        key = "net"
        commands = ["fetch"]
        [default]
        permissions = ["allow-fetch", "allow-hosts"]
        [[permission]]
        identifier = "allow-hosts"
        scope.allow = [{ host = "a" }, { host = "b" }]
        scope.deny = [{ host = "c" }]
    """,
    "capabilities/main.toml": """
        identifier = "main"
        windows = ["main", "tool-*"]
        webviews = ["panel"]
        permissions = ["core:default", { identifier = "core:files:allow-write-all", allow = [{ path = "/tmp" }] }]
    """,
    "capabilities/web.toml": """
        identifier = "web"
        windows = ["main"]
        local = false
        remote.urls = ["https://*.example.org/*"]
        permissions = ["net:allow-fetch", "net:allow-hosts"]
    """,
}


class Fixture:
    def __init__(self, files, **changes):
        self.directory = Path(tempfile.mkdtemp(prefix="resolve-access-"))
        merged = dict(files)
        merged.update(changes)
        for name, text in merged.items():
            if text is None:
                continue
            path = self.directory / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(textwrap.dedent(text))
        (self.directory / "permissions").mkdir(exist_ok=True)
        (self.directory / "capabilities").mkdir(exist_ok=True)

    def resolve(self):
        catalogue = resolve_access.load_catalogue(self.directory / "permissions")
        return catalogue, resolve_access.resolve(catalogue, resolve_access.load_capabilities(self.directory / "capabilities"))

    def run(self, output):
        stderr = io.StringIO()
        with contextlib.redirect_stderr(stderr):
            code = resolve_access.main(["--permissions", str(self.directory / "permissions"),
                                        "--capabilities", str(self.directory / "capabilities"), "--output", str(output)])
        return code, stderr.getvalue()

    def close(self):
        shutil.rmtree(self.directory)


class ResolveTest(unittest.TestCase):
    def fixture(self, **changes):
        fixture = Fixture(FILES, **changes)
        self.addCleanup(fixture.close)
        return fixture

    def test_expands_sets_recursively_into_grants(self):
        catalogue, table = self.fixture().resolve()
        self.assertEqual(list(catalogue), ["core", "core:files", "net"])
        self.assertEqual(sorted(catalogue["core:files"].permissions),
                         ["allow-read", "allow-remove", "allow-write-all", "deny-read", "deny-remove", "deny-write-all"])
        self.assertEqual(list(table.allowed), ["plugin:files|read", "plugin:files|write_all", "plugin:net|fetch"])
        self.assertEqual(list(table.denied), ["plugin:files|remove"])

        local = resolve_access.Grant(None, ("main", "tool-*"), ("panel",), None)
        self.assertEqual(table.allowed["plugin:files|read"], [local], "reached twice, granted once")
        self.assertEqual(table.denied["plugin:files|remove"], [local])
        self.assertEqual(table.allowed["plugin:files|write_all"], [resolve_access.Grant(None, ("main", "tool-*"), ("panel",), 1)])
        self.assertEqual(table.command_scopes, {1: ([{"path": "/tmp"}], [])})
        self.assertEqual(table.allowed["plugin:net|fetch"],
                         [local, resolve_access.Grant("https://*.example.org/*", ("main",), (), None)])
        self.assertEqual(table.global_scopes, {"net": ([{"host": "a"}, {"host": "b"}], [{"host": "c"}])},
                         "a scope-only permission reached from two capabilities counts once")
        self.assertFalse(table.application_permissions)

    def test_refuses_broken_catalogues_and_capabilities(self):
        cases = {
            "dangling set member": ({"permissions/core.toml": 'key = "core"\n[default]\npermissions = ["core:files:default", "net:nothing"]\n'},
                                    "set `core:default` names `net:nothing`, which is no permission or set"),
            "dangling member of the same key": ({"permissions/net.toml": 'key = "net"\ncommands = ["fetch"]\n[default]\npermissions = ["allow-fetch", "allow-other"]\n'},
                                                "set `net:default` names `allow-other`"),
            "duplicate command": ({"permissions/net.toml": 'key = "net"\ncommands = ["fetch", "fetch"]\n'},
                                  "duplicate permission `net:allow-fetch`"),
            "permission clashing with a generated one": (
                {"permissions/net.toml": 'key = "net"\ncommands = ["fetch"]\n[[permission]]\nidentifier = "deny-fetch"\n'},
                "duplicate permission `net:deny-fetch`"),
            "set clashing with a permission": (
                {"permissions/net.toml": 'key = "net"\ncommands = ["fetch"]\n[[set]]\nidentifier = "allow-fetch"\npermissions = []\n'},
                "duplicate permission `net:allow-fetch`"),
            "key in two manifests": ({"permissions/net2.toml": 'key = "net"\n'}, "plugin key `net` is also in net.toml"),
            "scope naming nothing": ({"capabilities/main.toml": 'windows = ["main"]\npermissions = [{ identifier = "net:allow-nothing", allow = [] }]\n'},
                                     "scope `net:allow-nothing` names no permission or set"),
            "capability naming nothing": ({"capabilities/main.toml": 'windows = ["main"]\npermissions = ["net:allow-nothing"]\n'},
                                          "names `net:allow-nothing`, which is no permission or set"),
            "set containing itself": ({"permissions/core.toml": 'key = "core"\n[default]\npermissions = ["core:loop"]\n[[set]]\nidentifier = "loop"\npermissions = ["core:default"]\n'},
                                      "permission set `core:default` contains itself"),
            "misspelt field": ({"capabilities/web.toml": 'window = ["main"]\n'}, "unknown field `window`"),
            "broken TOML": ({"permissions/net.toml": 'key = "net\n'}, "net.toml:"),
        }
        for name, (changes, message) in cases.items():
            with self.subTest(name):
                fixture = self.fixture(**changes)
                with self.assertRaises(resolve_access.ResolveError) as raised:
                    fixture.resolve()
                self.assertIn(message, str(raised.exception))
                output = fixture.directory / "out.cpp"
                code, stderr = fixture.run(output)
                self.assertEqual(code, 1)
                self.assertIn("resolve_access: error: ", stderr)
                self.assertFalse(output.exists())

    def test_writes_output_only_when_it_changes(self):
        fixture = self.fixture()
        output = fixture.directory / "generated" / "access_tables.cpp"
        self.assertEqual(fixture.run(output), (0, ""))
        first = output.read_text()
        os.utime(output, (1, 1))
        self.assertEqual(fixture.run(output)[0], 0)
        self.assertEqual(output.stat().st_mtime, 1, "unchanged output is left alone")
        (fixture.directory / "capabilities/web.toml").unlink()
        self.assertEqual(fixture.run(output)[0], 0)
        self.assertNotEqual(output.read_text(), first)

    def test_output_compiles_against_the_table_header(self):
        compiler = shutil.which("c++")
        if compiler is None:
            self.skipTest("no C++ compiler")
        fixture = self.fixture(**{"permissions/odd.toml": 'key = "odd"\ncommands = ["say_\\"hi\\"\\\\??=", "caf\u00e9"]\n'})
        output = fixture.directory / "access_tables.cpp"
        self.assertEqual(fixture.run(output), (0, ""))
        text = output.read_text()
        self.assertIn('.remote = true, .urlPattern = "https://*.example.org/*"', text)
        self.assertIn(".scopeId = std::uint64_t { 1 }", text)
        result = subprocess.run([compiler, "-std=c++23", "-fsyntax-only", "-Wall", "-Wextra", "-Werror", "-Wno-missing-field-initializers",
                                 "-I", str(DESKTOP), str(output)], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
