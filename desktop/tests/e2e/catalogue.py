"""The permission catalogue and what the application's capabilities grant, read with the build's own
resolver, so that the end-to-end tests take their lists of commands from where the commands are
declared: a command added there is asked by the tests without anyone listing it again."""

import sys
from pathlib import Path

DESKTOP = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(DESKTOP / "generators"))

import resolve_access  # noqa: E402


def _read():
    catalogue = resolve_access.load_catalogue(DESKTOP / "permissions")
    commands = []
    for key, manifest in catalogue.items():
        names = set()
        for permission in manifest.permissions.values():
            names.update(permission.allowed + permission.denied)
        commands += [resolve_access.full_command_name(key, name) for name in sorted(names)]
    table = resolve_access.resolve(catalogue, resolve_access.load_capabilities(DESKTOP / "capabilities"))
    return commands, sorted(table.allowed)


# Full command names ("plugin:<plugin>|<command>"): every command of the catalogue, and those some
# capability grants.
COMMANDS, GRANTED = _read()


def granted(plugin):
    """The short names of the granted commands of `plugin` ("tray", "window", …)."""
    prefix = f"plugin:{plugin}|"
    return {command[len(prefix):] for command in GRANTED if command.startswith(prefix)}
