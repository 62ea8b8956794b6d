/*
 * Tells whether a command needs a permission check, finds the grants that let a page run it, and
 * supplies scope values converted to a plugin's own type. `appliesTo` and `resolveAccess` read
 * only the fixed table and its index; neither calls the other. Command and global scopes both go
 * through `cachedScope`, which fills the shared cache.
 */
#include "bridge/access/access_authority.h"

#include "core/reserved_names.h"

namespace quorvel::bridge {

namespace {

constexpr std::string_view kPluginCommandPrefix = "plugin:";

}

Result<std::shared_ptr<AccessAuthority>> AccessAuthority::create()
{
    auto table = ResolvedCommandTable::fromData(resolvedCommandTableData());
    if (!table)
        return fail("the resolved command table is broken: " + table.error().message);
    return create(std::move(*table), permissionCatalogueData());
}

std::shared_ptr<AccessAuthority> AccessAuthority::create(ResolvedCommandTable table, std::span<PermissionManifestData const> catalogue)
{
    return std::shared_ptr<AccessAuthority>(new AccessAuthority(std::move(table), catalogue));
}

// `m_rules` is built from the member, not the moved-from parameter, and points into it. Members
// initialise in declaration order, so `m_table` must stay declared before `m_rules`.
AccessAuthority::AccessAuthority(ResolvedCommandTable table, std::span<PermissionManifestData const> catalogue)
    : m_table(std::move(table))
    , m_catalogue(catalogue)
    , m_rules(m_table)
{
}

bool AccessAuthority::appliesTo(std::string_view command) const
{
    if (!command.starts_with(kPluginCommandPrefix))
        return m_table.applicationPermissions;
    // Split as dispatch routes it: the plugin up to the first "|", the command up to the next.
    auto const rest = command.substr(kPluginCommandPrefix.size());
    // "plugin:a|b|c" gives plugin "a" and name "b"; without a bar the whole rest is the plugin and
    // the name stays empty.
    auto const bar = rest.find('|');
    auto const plugin = rest.substr(0, bar);
    std::string_view name;
    if (bar != std::string_view::npos) {
        name = rest.substr(bar + 1);
        name = name.substr(0, name.find('|'));
    }
    return !(plugin == kChannelPluginName && name == kChannelFetchCommandName);
}

std::optional<AccessGrants> AccessAuthority::resolveAccess(std::string_view command, std::string_view windowLabel,
    std::string_view webViewLabel, Origin const& origin) const
{
    auto const* rules = m_rules.find(command);
    if (!rules)
        return std::nullopt;

    // A matching denial wins over every grant, whatever its labels.
    for (auto const& grant : rules->denied) {
        if (grant.matchesContext(origin))
            return std::nullopt;
    }

    AccessGrants kept;
    for (auto const& grant : rules->allowed) {
        if (grant.matchesContext(origin) && grant.matchesLabels(windowLabel, webViewLabel))
            kept.push_back(&grant);
    }
    if (kept.empty())
        return std::nullopt;
    return kept;
}

Result<AccessAuthority::ErasedEntries> AccessAuthority::cachedScope(ScopeKey const& key, std::type_index type,
    ScopeSet const& set, Converter const& convert) const
{
    // The entries are stored with their type erased and cast back by the caller, so the type must
    // be part of the key: one scope read as two types needs two entries.
    auto const cacheKey = std::pair { key, type };
    {
        std::lock_guard lock(m_lock);
        if (auto cached = m_scopeCache.find(cacheKey); cached != m_scopeCache.end())
            return cached->second;
    }
    // Converted outside the lock: the reader is the plugin's code. A refused value leaves the
    // cache as it was, so the next invocation reads again and fails the same way.
    QUORVEL_TRY(auto converted, convert(set));
    std::lock_guard lock(m_lock);
    // Two threads may convert the same scope at once. The first to store wins, and the other drops
    // its own result and returns the stored one.
    return m_scopeCache.try_emplace(cacheKey, std::move(converted)).first->second;
}

Result<std::optional<AccessAuthority::ErasedEntries>> AccessAuthority::readGlobalScope(std::string_view plugin,
    std::type_index type, Converter const& convert) const
{
    auto const set = m_table.globalScopes.find(plugin);
    if (set == m_table.globalScopes.end())
        return std::optional<ErasedEntries>();
    // The string form keeps plugin keys apart from numeric command scope ids in the same cache.
    QUORVEL_TRY(auto entries, cachedScope(std::string(plugin), type, set->second, convert));
    return std::optional<ErasedEntries>(std::move(entries));
}

}
