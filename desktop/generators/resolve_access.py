#!/usr/bin/env python3
"""Resolves the application's capabilities against the permission catalogue and writes both, as
constant C++ tables, into one source file (declared by bridge/access/access_tables.h).

Catalogue: one TOML manifest per plugin key. `commands` lists the key's commands; each command C
gets the permissions "allow-" + C' and "deny-" + C', C' being C with "_" written as "-". Further
permissions come as `[[permission]]` tables (`identifier`, optional `commands.allow`,
`commands.deny`, `scope.allow`, `scope.deny`), permission sets as `[default]` and `[[set]]`
(`identifier`, `permissions`). A set member without ":" names a permission or set of the same key;
one with ":" is a full identifier, the key being everything before the last ":".

Capability: `windows` and `webviews` (label glob patterns), `local` and `remote.urls` (the kinds
of page), and `permissions`: identifiers, or `{ identifier, allow, deny }` tables that attach a
command scope to every command the identifier grants.

The output file is rewritten only when its text changes, so that nothing downstream rebuilds.
"""

import argparse
import json
import sys
import tomllib
from dataclasses import dataclass, field
from pathlib import Path


class ResolveError(Exception):
    pass


@dataclass
class Permission:
    name: str
    allowed: list = field(default_factory=list)
    denied: list = field(default_factory=list)
    scope_allow: list | None = None
    scope_deny: list | None = None


@dataclass
class PermissionSet:
    name: str
    members: list


@dataclass
class Manifest:
    key: str
    source: str
    default: PermissionSet | None = None
    permissions: dict = field(default_factory=dict)
    sets: dict = field(default_factory=dict)

    def find(self, name):
        if self.default is not None and name == "default":
            return self.default
        return self.permissions.get(name) or self.sets.get(name)


@dataclass
class Grant:
    remote_url: str | None
    windows: tuple
    webviews: tuple
    scope_id: int | None


@dataclass
class ResolvedTable:
    allowed: dict = field(default_factory=dict)
    denied: dict = field(default_factory=dict)
    command_scopes: dict = field(default_factory=dict)
    global_scopes: dict = field(default_factory=dict)
    application_permissions: bool = False


def check_keys(table, allowed, where):
    unknown = sorted(set(table) - set(allowed))
    if unknown:
        raise ResolveError(f"{where}: unknown field `{unknown[0]}`")


def text_list(value, where):
    if not isinstance(value, list) or not all(isinstance(v, str) and v for v in value):
        raise ResolveError(f"{where}: expected a list of non-empty texts")
    return list(value)


def value_list(value, where):
    if not isinstance(value, list):
        raise ResolveError(f"{where}: expected a list")
    return list(value)


def kebab(command):
    return command.replace("_", "-")


def add_permission(manifest, entry, where):
    if entry.name in manifest.permissions or entry.name in manifest.sets or entry.name == "default":
        raise ResolveError(f"{where}: duplicate permission `{manifest.key}:{entry.name}`")
    manifest.permissions[entry.name] = entry


def add_set(manifest, entry, where):
    if entry.name in manifest.permissions or entry.name in manifest.sets or entry.name == "default":
        raise ResolveError(f"{where}: duplicate permission `{manifest.key}:{entry.name}`")
    manifest.sets[entry.name] = entry


def read_permission_table(table, where):
    check_keys(table, {"identifier", "description", "commands", "scope"}, where)
    name = table.get("identifier")
    if not isinstance(name, str) or not name:
        raise ResolveError(f"{where}: a permission needs an `identifier`")
    commands = table.get("commands", {})
    check_keys(commands, {"allow", "deny"}, f"{where} `{name}` commands")
    permission = Permission(name,
                            text_list(commands.get("allow", []), f"{where} `{name}` commands.allow"),
                            text_list(commands.get("deny", []), f"{where} `{name}` commands.deny"))
    if "scope" in table:
        scope = table["scope"]
        check_keys(scope, {"allow", "deny"}, f"{where} `{name}` scope")
        if "allow" in scope:
            permission.scope_allow = value_list(scope["allow"], f"{where} `{name}` scope.allow")
        if "deny" in scope:
            permission.scope_deny = value_list(scope["deny"], f"{where} `{name}` scope.deny")
    return permission


def load_toml(path):
    with path.open("rb") as file:
        try:
            return tomllib.load(file)
        except tomllib.TOMLDecodeError as error:
            raise ResolveError(f"{path.name}: {error}") from None


def read_manifest(path):
    where = path.name
    data = load_toml(path)
    check_keys(data, {"key", "commands", "default", "permission", "set"}, where)
    key = data.get("key")
    if not isinstance(key, str) or not key or key.startswith(":") or key.endswith(":"):
        raise ResolveError(f"{where}: a manifest needs a plugin `key`")
    manifest = Manifest(key, where)
    for command in text_list(data.get("commands", []), f"{where} commands"):
        if "|" in command or command != command.strip():
            raise ResolveError(f"{where}: `{command}` is not a command name")
        add_permission(manifest, Permission("allow-" + kebab(command), allowed=[command]), where)
        add_permission(manifest, Permission("deny-" + kebab(command), denied=[command]), where)
    for table in data.get("permission", []):
        add_permission(manifest, read_permission_table(table, f"{where} permission"), where)
    for table in data.get("set", []):
        check_keys(table, {"identifier", "description", "permissions"}, f"{where} set")
        name = table.get("identifier")
        if not isinstance(name, str) or not name:
            raise ResolveError(f"{where}: a set needs an `identifier`")
        add_set(manifest, PermissionSet(name, text_list(table.get("permissions", []), f"{where} set `{name}`")), where)
    if "default" in data:
        check_keys(data["default"], {"description", "permissions"}, f"{where} default")
        manifest.default = PermissionSet("default", text_list(data["default"].get("permissions", []), f"{where} default"))
    return manifest


def load_catalogue(directory):
    catalogue = {}
    for path in sorted(Path(directory).glob("*.toml")):
        manifest = read_manifest(path)
        if manifest.key in catalogue:
            raise ResolveError(f"{path.name}: plugin key `{manifest.key}` is also in {catalogue[manifest.key].source}")
        catalogue[manifest.key] = manifest
    return dict(sorted(catalogue.items()))


def split_identifier(identifier, own_key=None):
    if ":" not in identifier:
        if own_key is None:
            raise ResolveError(f"`{identifier}` is not a full permission identifier")
        return own_key, identifier
    key, _, name = identifier.rpartition(":")
    return key, name


def lookup(catalogue, identifier, own_key=None):
    key, name = split_identifier(identifier, own_key)
    manifest = catalogue.get(key)
    return (key, manifest.find(name)) if manifest is not None else (key, None)


def expand(catalogue, identifier, referrer, own_key=None, trail=()):
    """The permissions that `identifier` stands for, sets expanded recursively, in member order."""
    key, entry = lookup(catalogue, identifier, own_key)
    if entry is None:
        raise ResolveError(f"{referrer} names `{identifier}`, which is no permission or set")
    full = f"{key}:{entry.name}"
    if full in trail:
        raise ResolveError(f"permission set `{full}` contains itself")
    if isinstance(entry, Permission):
        return [(key, entry)]
    leaves = []
    for member in entry.members:
        leaves += expand(catalogue, member, f"set `{full}`", key, trail + (full,))
    return leaves


def plugin_name(key):
    return key.removeprefix("core:")


def full_command_name(key, command):
    return f"plugin:{plugin_name(key)}|{command}"


def read_capability(path):
    where = path.name
    data = load_toml(path)
    check_keys(data, {"identifier", "description", "windows", "webviews", "local", "remote", "permissions"}, where)
    remote = data.get("remote", {})
    check_keys(remote, {"urls"}, f"{where} remote")
    capability = {
        "where": f"capability `{data.get('identifier', where)}`",
        "windows": tuple(text_list(data.get("windows", []), f"{where} windows")),
        "webviews": tuple(text_list(data.get("webviews", []), f"{where} webviews")),
        "local": data.get("local", True),
        "urls": text_list(remote.get("urls", []), f"{where} remote.urls"),
        "permissions": value_list(data.get("permissions", []), f"{where} permissions"),
    }
    if not isinstance(capability["local"], bool):
        raise ResolveError(f"{where}: `local` must be true or false")
    return capability


def add_grant(table, command, grant):
    grants = table.setdefault(command, [])
    if grant not in grants:
        grants.append(grant)


def apply_capability(catalogue, capability, resolved, scoped_globals):
    where = capability["where"]
    contexts = ([None] if capability["local"] else []) + capability["urls"]
    for entry in capability["permissions"]:
        scope_id = None
        if isinstance(entry, dict):
            check_keys(entry, {"identifier", "allow", "deny"}, f"{where} permission")
            identifier = entry.get("identifier")
            if not isinstance(identifier, str) or lookup(catalogue, identifier)[1] is None:
                raise ResolveError(f"{where}: scope `{identifier}` names no permission or set")
            scope_id = len(resolved.command_scopes) + 1
            resolved.command_scopes[scope_id] = (value_list(entry.get("allow", []), f"{where} `{identifier}` allow"),
                                                 value_list(entry.get("deny", []), f"{where} `{identifier}` deny"))
        elif isinstance(entry, str):
            identifier = entry
        else:
            raise ResolveError(f"{where}: a permission is an identifier or an `{{ identifier, allow, deny }}` table")
        for key, permission in expand(catalogue, identifier, where):
            for context in contexts:
                grant = Grant(context, capability["windows"], capability["webviews"], scope_id)
                for command in permission.allowed:
                    add_grant(resolved.allowed, full_command_name(key, command), grant)
                for command in permission.denied:
                    add_grant(resolved.denied, full_command_name(key, command), grant)
            has_scope = permission.scope_allow is not None or permission.scope_deny is not None
            if not permission.allowed and not permission.denied and has_scope and (key, permission.name) not in scoped_globals:
                scoped_globals.add((key, permission.name))
                allow, deny = resolved.global_scopes.setdefault(plugin_name(key), ([], []))
                allow += permission.scope_allow or []
                deny += permission.scope_deny or []


def resolve(catalogue, capabilities):
    resolved = ResolvedTable()
    scoped_globals = set()
    for capability in capabilities:
        apply_capability(catalogue, capability, resolved, scoped_globals)
    for grants in list(resolved.allowed.values()) + list(resolved.denied.values()):
        for grant in grants:
            if grant.scope_id is not None and grant.scope_id not in resolved.command_scopes:
                raise ResolveError(f"scope identifier {grant.scope_id} names no command scope")
    resolved.allowed = dict(sorted(resolved.allowed.items()))
    resolved.denied = dict(sorted(resolved.denied.items()))
    resolved.global_scopes = dict(sorted(resolved.global_scopes.items()))
    return resolved


def load_capabilities(directory):
    return [read_capability(path) for path in sorted(Path(directory).glob("*.toml"))]


def cpp_string(text):
    out = ['"']
    for byte in text.encode():
        char = chr(byte)
        if char in '"\\':
            out.append("\\" + char)
        elif 0x20 <= byte < 0x7f and char != "?":
            out.append(char)
        else:
            out.append(f"\\{byte:03o}")
    out.append('"')
    return "".join(out)


class Writer:
    """Emits constant arrays, sharing identical text lists."""

    def __init__(self):
        self.lines = []
        self.text_lists = {}
        self.count = 0

    def name(self, stem):
        self.count += 1
        return f"k{stem}{self.count}"

    def texts(self, values):
        values = tuple(values)
        if not values:
            return "{}"
        if values not in self.text_lists:
            name = self.name("Texts")
            items = ", ".join(cpp_string(v) for v in values)
            self.lines.append(f"constexpr std::string_view {name}[] = {{ {items} }};")
            self.text_lists[values] = name
        return self.text_lists[values]

    def json_values(self, values):
        return self.texts(json.dumps(v, separators=(",", ":"), ensure_ascii=False, sort_keys=True) for v in values)

    def array(self, stem, type_name, items):
        if not items:
            return "{}"
        name = self.name(stem)
        self.lines.append(f"constexpr {type_name} {name}[] = {{")
        self.lines += [f"    {item}," for item in items]
        self.lines.append("};")
        return name

    def optional_values(self, values):
        return "std::nullopt" if values is None else f"std::span<std::string_view const>({self.json_values(values)})"


def permission_item(writer, permission):
    return (f"{{ .name = {cpp_string(permission.name)}, .allowedCommands = {writer.texts(permission.allowed)}, "
            f".deniedCommands = {writer.texts(permission.denied)}, .scopeAllow = {writer.optional_values(permission.scope_allow)}, "
            f".scopeDeny = {writer.optional_values(permission.scope_deny)} }}")


def set_item(writer, entry):
    return f"PermissionSetData {{ .name = {cpp_string(entry.name)}, .members = {writer.texts(entry.members)} }}"


def manifest_item(writer, manifest):
    permissions = writer.array("Permissions", "PermissionData",
                               [permission_item(writer, p) for _, p in sorted(manifest.permissions.items())])
    sets = writer.array("Sets", "PermissionSetData", [set_item(writer, s) for _, s in sorted(manifest.sets.items())])
    default = set_item(writer, manifest.default) if manifest.default is not None else "std::nullopt"
    return (f"{{ .key = {cpp_string(manifest.key)}, .defaultSet = {default}, .permissions = {permissions}, "
            f".sets = {sets} }}")


def grant_item(writer, grant):
    url = cpp_string(grant.remote_url) if grant.remote_url is not None else '""'
    scope = "std::nullopt" if grant.scope_id is None else f"std::uint64_t {{ {grant.scope_id} }}"
    return (f"{{ .remote = {'true' if grant.remote_url is not None else 'false'}, .urlPattern = {url}, "
            f".windows = {writer.texts(grant.windows)}, .webViews = {writer.texts(grant.webviews)}, .scopeId = {scope} }}")


def grant_map(writer, stem, grants_by_command):
    items = []
    for command, grants in grants_by_command.items():
        array = writer.array("Grants", "GrantData", [grant_item(writer, g) for g in grants])
        items.append(f"{{ .command = {cpp_string(command)}, .grants = {array} }}")
    return writer.array(stem, "CommandGrantsData", items)


def scope_item(writer, allow, deny):
    return f"ScopeSetData {{ .allow = {writer.json_values(allow)}, .deny = {writer.json_values(deny)} }}"


def render(catalogue, resolved):
    writer = Writer()
    manifests = writer.array("Catalogue", "PermissionManifestData", [manifest_item(writer, m) for m in catalogue.values()])
    allowed = grant_map(writer, "Allowed", resolved.allowed)
    denied = grant_map(writer, "Denied", resolved.denied)
    command_scopes = writer.array("CommandScopes", "CommandScopeData",
                                  [f"{{ .id = {i}, .scope = {scope_item(writer, *s)} }}" for i, s in sorted(resolved.command_scopes.items())])
    global_scopes = writer.array("GlobalScopes", "GlobalScopeData",
                                 [f"{{ .plugin = {cpp_string(p)}, .scope = {scope_item(writer, *s)} }}" for p, s in resolved.global_scopes.items()])
    flag = "true" if resolved.application_permissions else "false"
    return "\n".join([
        "// Generated by generators/resolve_access.py from the permission manifests and the capabilities.",
        "// Edit those files, not this one.",
        '#include "bridge/access/access_tables.h"',
        "",
        "namespace quorvel::bridge {",
        "",
        "namespace {",
        "",
        *writer.lines,
        "",
        f"constexpr ResolvedCommandTableData kResolvedTable {{ .allowed = {allowed}, .denied = {denied}, "
        f".commandScopes = {command_scopes}, .globalScopes = {global_scopes}, .applicationPermissions = {flag} }};",
        "",
        "}",
        "",
        "std::span<PermissionManifestData const> permissionCatalogueData()",
        "{",
        f"    return {'std::span<PermissionManifestData const>(' + manifests + ')' if manifests != '{}' else '{}'};",
        "}",
        "",
        "ResolvedCommandTableData const& resolvedCommandTableData()",
        "{",
        "    return kResolvedTable;",
        "}",
        "",
        "}",
        "",
    ])


def write_if_changed(path, text):
    path = Path(path)
    if path.exists() and path.read_text() == text:
        return
    path.parent.mkdir(parents=True, exist_ok=True)
    temporary = path.with_suffix(path.suffix + ".tmp")
    temporary.write_text(text)
    temporary.replace(path)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--permissions", required=True, help="folder of permission manifests")
    parser.add_argument("--capabilities", required=True, help="folder of capabilities")
    parser.add_argument("--output", required=True, help="C++ source file to write")
    args = parser.parse_args(argv)
    try:
        catalogue = load_catalogue(args.permissions)
        resolved = resolve(catalogue, load_capabilities(args.capabilities))
    except ResolveError as error:
        print(f"resolve_access: error: {error}", file=sys.stderr)
        return 1
    write_if_changed(args.output, render(catalogue, resolved))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
