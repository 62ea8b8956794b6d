/*
 * Turns the plain permission data into a table with every pattern and JSON value already parsed,
 * so a malformed entry fails here and not when a command is checked. Grants are parsed from the
 * bottom up: labels and URL pattern first, then the grant, then the map from command to grants.
 * Scopes are parsed after them, and the grants' scope identifiers are checked last, against the
 * finished scope map. The first failure is returned and the partly filled table is dropped.
 */
#include "bridge/access/resolved_command_table.h"

namespace quorvel::bridge {

namespace {

Result<std::vector<GlobPattern>> parseLabels(TextList patterns)
{
    std::vector<GlobPattern> parsed;
    for (auto pattern : patterns) {
        QUORVEL_TRY(auto glob, GlobPattern::parse(pattern));
        parsed.push_back(std::move(glob));
    }
    return parsed;
}

Result<CommandGrant> parseGrant(GrantData const& data)
{
    QUORVEL_TRY(auto windows, parseLabels(data.windows));
    QUORVEL_TRY(auto webViews, parseLabels(data.webViews));
    GrantContext context = LocalGrantContext {};
    // The URL pattern is parsed only for a remote grant, so a local grant's pattern text can never
    // fail the table.
    if (data.remote) {
        QUORVEL_TRY(auto urls, UrlPattern::parse(data.urlPattern));
        context = RemoteGrantContext { std::move(urls) };
    }
    return CommandGrant { std::move(context), std::move(windows), std::move(webViews), data.scopeId };
}

Result<GrantMap> parseGrantMap(std::span<CommandGrantsData const> entries)
{
    GrantMap map;
    for (auto const& entry : entries) {
        // Entries that repeat a command add to the same list, in input order; an entry without
        // grants still leaves the command in the map with an empty list.
        auto& grants = map[std::string(entry.command)];
        for (auto const& data : entry.grants) {
            QUORVEL_TRY(auto grant, parseGrant(data));
            grants.push_back(std::move(grant));
        }
    }
    return map;
}

Result<std::vector<nlohmann::json>> parseValues(TextList texts)
{
    std::vector<nlohmann::json> values;
    for (auto text : texts) {
        // With exceptions turned off, nlohmann reports bad JSON as a discarded value, which must
        // be caught before it is stored.
        auto value = nlohmann::json::parse(text, nullptr, false);
        if (value.is_discarded())
            return fail("scope value `" + std::string(text) + "` is not JSON");
        values.push_back(std::move(value));
    }
    return values;
}

Result<ScopeSet> parseScope(ScopeSetData const& data)
{
    QUORVEL_TRY(auto allow, parseValues(data.allow));
    QUORVEL_TRY(auto deny, parseValues(data.deny));
    return ScopeSet { std::move(allow), std::move(deny) };
}

// Needs commandScopes to be filled already, so it runs after all parsing. Denied grants are
// checked as well as allowed ones, and a grant without a scope identifier passes.
Result<void> checkScopeIdentifiers(ResolvedCommandTable const& table)
{
    for (auto const* map : { &table.allowed, &table.denied }) {
        for (auto const& [command, grants] : *map) {
            for (auto const& grant : grants) {
                if (grant.scopeId && !table.commandScopes.contains(*grant.scopeId))
                    return fail("the grant of " + command + " names command scope " + std::to_string(*grant.scopeId) + ", which does not exist");
            }
        }
    }
    return {};
}

}

Result<ResolvedCommandTable> ResolvedCommandTable::fromData(ResolvedCommandTableData const& data)
{
    ResolvedCommandTable table;
    table.applicationPermissions = data.applicationPermissions;
    QUORVEL_TRY(auto allowed, parseGrantMap(data.allowed));
    table.allowed = std::move(allowed);
    QUORVEL_TRY(auto denied, parseGrantMap(data.denied));
    table.denied = std::move(denied);
    for (auto const& entry : data.commandScopes) {
        QUORVEL_TRY(auto scope, parseScope(entry.scope));
        // emplace keeps the first scope stored under an identifier; the same holds for plugin
        // names below.
        table.commandScopes.emplace(entry.id, std::move(scope));
    }
    for (auto const& entry : data.globalScopes) {
        QUORVEL_TRY(auto scope, parseScope(entry.scope));
        table.globalScopes.emplace(std::string(entry.plugin), std::move(scope));
    }
    QUORVEL_CHECK(checkScopeIdentifiers(table));
    return table;
}

}
