#pragma once

#include "bridge/access/access_tables.h"
#include "bridge/access/command_grant.h"
#include "core/error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quorvel::bridge {

// Scope values; what a value means belongs to the plugin that reads it.
struct ScopeSet {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

// What the capabilities grant, expanded to single commands, with every pattern parsed.
struct ResolvedCommandTable {
    GrantMap allowed;
    GrantMap denied;
    std::map<std::uint64_t, ScopeSet> commandScopes;
    std::map<std::string, ScopeSet, std::less<>> globalScopes;
    // Whether application commands are checked too.
    bool applicationPermissions = false;

    // Parses every label and URL pattern and scope value once; any that does not parse, or a
    // grant naming a command scope that does not exist, fails the whole table.
    static Result<ResolvedCommandTable> fromData(ResolvedCommandTableData const&);
};

}
