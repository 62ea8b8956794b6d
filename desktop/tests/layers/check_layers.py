#!/usr/bin/env python3
"""Fails when an #include points up a layer, or a toolkit header appears outside platform/.

Layers, lowest first: core, bridge/access, bridge (ipc/ and the interfaces beside it), plugins,
shell, platform, app. A file may include its own layer and the ones below it; a plugin may not
include another plugin. Tests, benchmarks, fuzz targets and generators are not layers.
"""
import pathlib
import re
import sys

LAYERS = ["core", "bridge/access", "bridge", "plugins", "shell", "platform", "app"]
TOOLKIT = re.compile(r"^(gtk|gdk|gdkx|webkit2?|jsc|libsoup|X11|wayland|epoxy|cairo|pango)[/-]")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def layer_of(relative):
    """The layer a path relative to desktop/ belongs to, or None for what is not a layer."""
    for index in range(len(LAYERS) - 1, -1, -1):
        name = LAYERS[index]
        if relative == name or relative.startswith(name + "/"):
            # bridge/access is its own layer below the rest of bridge/.
            if name == "bridge" and relative.startswith("bridge/access/"):
                return LAYERS.index("bridge/access")
            return index
    return None


def plugin_of(relative):
    parts = relative.split("/")
    return parts[1] if parts[0] == "plugins" and len(parts) > 2 else None


def check(root):
    faults = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in {".h", ".cpp", ".in"} or "build" in path.relative_to(root).parts[:1]:
            continue
        relative = path.relative_to(root).as_posix()
        own = layer_of(relative)
        if own is None:
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quote, target = match.groups()
            where = f"{relative}:{number}: {target}"
            if quote == "<":
                if TOOLKIT.match(target) and not relative.startswith("platform/"):
                    faults.append(f"{where}: toolkit header outside platform/")
                continue
            included = layer_of(target)
            if included is None:
                continue
            if included > own:
                faults.append(f"{where}: {LAYERS[own]} includes the higher layer {LAYERS[included]}")
            elif plugin_of(relative) and plugin_of(target) and plugin_of(relative) != plugin_of(target):
                faults.append(f"{where}: a plugin includes another plugin")
    return faults


def self_test():
    """The check must be able to fail: a small tree with one fault of each kind."""
    import tempfile
    with tempfile.TemporaryDirectory() as directory:
        root = pathlib.Path(directory)
        files = {
            "core/url.h": '#include "shell/application.h"\n',
            "bridge/access/grant.h": '#include "bridge/ipc/invoke.h"\n',
            "plugins/path/path.cpp": '#include "plugins/event/event.h"\n#include "core/url.h"\n',
            "shell/window.cpp": "#include <gtk/gtk.h>\n#include <gio/gio.h>\n",
            "platform/gtk/window.cpp": '#include <gtk/gtk.h>\n#include "shell/window.h"\n',
            "app/run.cpp": '#include "platform/gtk/window.h"\n',
        }
        for name, text in files.items():
            root.joinpath(name).parent.mkdir(parents=True, exist_ok=True)
            root.joinpath(name).write_text(text)
        found = [fault.split(":")[0] for fault in check(root)]
        expected = ["bridge/access/grant.h", "core/url.h", "plugins/path/path.cpp", "shell/window.cpp"]
        if found != expected:
            print(f"self-test: expected faults in {expected}, found {found}")
            return False
    return True


def main():
    if not self_test():
        return 1
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2])
    faults = check(root)
    for fault in faults:
        print(fault)
    if not any(root.joinpath(layer).is_dir() for layer in LAYERS):
        print(f"no layer folders under {root}")
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
