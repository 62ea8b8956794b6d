#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The permission catalogue and the resolved command table as the build writes them
// (generators/resolve_access.py, from permissions/ and capabilities/). Constant data only: the
// access authority turns the resolved table into matchers once, at start-up. Scope values are
// JSON texts.
namespace quorvel::bridge {

using TextList = std::span<std::string_view const>;

struct PermissionData {
    std::string_view name;
    TextList allowedCommands;
    TextList deniedCommands;
    std::optional<TextList> scopeAllow;
    std::optional<TextList> scopeDeny;
};

struct PermissionSetData {
    std::string_view name;
    // Names inside the same plugin key, or full identifiers of other keys' sets.
    TextList members;
};

struct PermissionManifestData {
    std::string_view key;
    std::optional<PermissionSetData> defaultSet;
    std::span<PermissionData const> permissions;
    std::span<PermissionSetData const> sets;
};

struct GrantData {
    bool remote;
    std::string_view urlPattern;
    TextList windows;
    TextList webViews;
    std::optional<std::uint64_t> scopeId;
};

struct CommandGrantsData {
    std::string_view command;
    std::span<GrantData const> grants;
};

struct ScopeSetData {
    TextList allow;
    TextList deny;
};

struct CommandScopeData {
    std::uint64_t id;
    ScopeSetData scope;
};

struct GlobalScopeData {
    std::string_view plugin;
    ScopeSetData scope;
};

struct ResolvedCommandTableData {
    std::span<CommandGrantsData const> allowed;
    std::span<CommandGrantsData const> denied;
    std::span<CommandScopeData const> commandScopes;
    std::span<GlobalScopeData const> globalScopes;
    bool applicationPermissions;
};

// By plugin key; each manifest's permissions and sets by name.
std::span<PermissionManifestData const> permissionCatalogueData();

// Allowed and denied grants by full command name.
ResolvedCommandTableData const& resolvedCommandTableData();

}
