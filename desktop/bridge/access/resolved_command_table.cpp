#include "bridge/access/resolved_command_table.h"

namespace quorvel::bridge {

namespace {

Result<std::vector<GlobPattern>> parseLabels(TextList patterns)
{
    std::vector<GlobPattern> parsed;
    for (auto pattern : patterns) {
        auto glob = GlobPattern::parse(pattern);
        if (!glob)
            return std::unexpected(glob.error());
        parsed.push_back(std::move(*glob));
    }
    return parsed;
}

Result<CommandGrant> parseGrant(GrantData const& data)
{
    auto windows = parseLabels(data.windows);
    if (!windows)
        return std::unexpected(windows.error());
    auto webViews = parseLabels(data.webViews);
    if (!webViews)
        return std::unexpected(webViews.error());
    GrantContext context = LocalGrantContext {};
    if (data.remote) {
        auto urls = UrlPattern::parse(data.urlPattern);
        if (!urls)
            return std::unexpected(urls.error());
        context = RemoteGrantContext { std::move(*urls) };
    }
    return CommandGrant { std::move(context), std::move(*windows), std::move(*webViews), data.scopeId };
}

Result<GrantMap> parseGrantMap(std::span<CommandGrantsData const> entries)
{
    GrantMap map;
    for (auto const& entry : entries) {
        auto& grants = map[std::string(entry.command)];
        for (auto const& data : entry.grants) {
            auto grant = parseGrant(data);
            if (!grant)
                return std::unexpected(grant.error());
            grants.push_back(std::move(*grant));
        }
    }
    return map;
}

Result<std::vector<nlohmann::json>> parseValues(TextList texts)
{
    std::vector<nlohmann::json> values;
    for (auto text : texts) {
        auto value = nlohmann::json::parse(text, nullptr, false);
        if (value.is_discarded())
            return fail("scope value `" + std::string(text) + "` is not JSON");
        values.push_back(std::move(value));
    }
    return values;
}

Result<ScopeSet> parseScope(ScopeSetData const& data)
{
    auto allow = parseValues(data.allow);
    if (!allow)
        return std::unexpected(allow.error());
    auto deny = parseValues(data.deny);
    if (!deny)
        return std::unexpected(deny.error());
    return ScopeSet { std::move(*allow), std::move(*deny) };
}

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
    auto allowed = parseGrantMap(data.allowed);
    if (!allowed)
        return std::unexpected(allowed.error());
    table.allowed = std::move(*allowed);
    auto denied = parseGrantMap(data.denied);
    if (!denied)
        return std::unexpected(denied.error());
    table.denied = std::move(*denied);
    for (auto const& entry : data.commandScopes) {
        auto scope = parseScope(entry.scope);
        if (!scope)
            return std::unexpected(scope.error());
        table.commandScopes.emplace(entry.id, std::move(*scope));
    }
    for (auto const& entry : data.globalScopes) {
        auto scope = parseScope(entry.scope);
        if (!scope)
            return std::unexpected(scope.error());
        table.globalScopes.emplace(std::string(entry.plugin), std::move(*scope));
    }
    if (auto checked = checkScopeIdentifiers(table); !checked)
        return std::unexpected(checked.error());
    return table;
}

}
