#pragma once

#include "bridge/access/access_grants.h"
#include "bridge/access/access_tables.h"
#include "bridge/access/command_grant.h"
#include "bridge/access/command_rule_index.h"
#include "bridge/access/resolved_command_table.h"
#include "bridge/access/origin.h"
#include "core/error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

namespace quorvel::bridge {

// Scope values converted by a plugin's scope-entry reader.
template<typename Entry>
struct ScopeEntries {
    std::vector<Entry> allow;
    std::vector<Entry> deny;
};

// Decides which page may run which command, from the tables fixed at build time, and hands
// scoped commands their scope entries. Shared by every page and thread. The tables and the index
// over them are built in the constructor and only read afterwards, so a check takes no lock and
// (for the few grants a command has) allocates nothing; the lock guards only the converted scope
// entries, which are read lazily.
class AccessAuthority {
public:
    // From the built-in catalogue and resolved command table.
    static Result<std::shared_ptr<AccessAuthority>> create();
    static std::shared_ptr<AccessAuthority> create(ResolvedCommandTable, std::span<PermissionManifestData const> catalogue);

    // Every plugin command is checked except the channel fetch command, which only hands back
    // data a command already chose to send; application commands only when the application
    // declares permissions for them.
    bool appliesTo(std::string_view command) const;
    bool applicationPermissionsFlag() const { return m_table.applicationPermissions; }

    // The grants under which the page (hosted by the labelled window and web view, of the given
    // origin) may run `command`, the full name as the page sent it; nothing when it may not.
    std::optional<AccessGrants> resolveAccess(std::string_view command, std::string_view windowLabel,
        std::string_view webViewLabel, Origin const&) const;

    // The command scope of an invocation: the scope sets its grants name, read with `read`
    // (Result<Entry>(nlohmann::json const&)). A value the reader refuses fails the call with the
    // reader's message. Converted sets are kept per scope identifier; `read` must not call back
    // into the authority.
    template<typename Entry, typename Reader>
    Result<ScopeEntries<Entry>> commandScope(AccessGrants const&, Reader const& read) const;

    // The global scope of a plugin, read and kept the same way; empty when it has none.
    template<typename Entry, typename Reader>
    Result<std::shared_ptr<ScopeEntries<Entry> const>> globalScope(std::string_view plugin, Reader const& read) const;

    std::span<PermissionManifestData const> catalogue() const { return m_catalogue; }
    ResolvedCommandTable const& table() const { return m_table; }

private:
    using ScopeKey = std::variant<std::uint64_t, std::string>;
    using ErasedEntries = std::shared_ptr<void const>;
    using Converter = std::function<Result<ErasedEntries>(ScopeSet const&)>;

    AccessAuthority(ResolvedCommandTable, std::span<PermissionManifestData const>);

    Result<ErasedEntries> cachedScope(ScopeKey const&, std::type_index, ScopeSet const&, Converter const&) const;
    Result<std::optional<ErasedEntries>> readGlobalScope(std::string_view plugin, std::type_index, Converter const&) const;

    template<typename Entry, typename Reader>
    static Converter converter(Reader const& read);

    ResolvedCommandTable const m_table;
    std::span<PermissionManifestData const> const m_catalogue;
    // Points into m_table.
    CommandRuleIndex const m_rules;
    mutable std::mutex m_lock;
    mutable std::map<std::pair<ScopeKey, std::type_index>, ErasedEntries> m_scopeCache;
};

template<typename Entry, typename Reader>
AccessAuthority::Converter AccessAuthority::converter(Reader const& read)
{
    return [&read](ScopeSet const& set) -> Result<ErasedEntries> {
        auto entries = std::make_shared<ScopeEntries<Entry>>();
        for (auto const& [values, into] : { std::pair { &set.allow, &entries->allow }, std::pair { &set.deny, &entries->deny } }) {
            for (auto const& value : *values) {
                Result<Entry> entry = read(value);
                if (!entry)
                    return std::unexpected(entry.error());
                into->push_back(std::move(*entry));
            }
        }
        return ErasedEntries(std::move(entries));
    };
}

template<typename Entry, typename Reader>
Result<ScopeEntries<Entry>> AccessAuthority::commandScope(AccessGrants const& grants, Reader const& read) const
{
    ScopeEntries<Entry> merged;
    std::vector<std::uint64_t> seen;
    for (auto const* grant : grants) {
        if (!grant->scopeId || std::ranges::find(seen, *grant->scopeId) != seen.end())
            continue;
        seen.push_back(*grant->scopeId);
        auto erased = cachedScope(*grant->scopeId, typeid(Entry), m_table.commandScopes.at(*grant->scopeId), converter<Entry>(read));
        if (!erased)
            return std::unexpected(erased.error());
        auto const& entries = *static_cast<ScopeEntries<Entry> const*>(erased->get());
        merged.allow.insert(merged.allow.end(), entries.allow.begin(), entries.allow.end());
        merged.deny.insert(merged.deny.end(), entries.deny.begin(), entries.deny.end());
    }
    return merged;
}

template<typename Entry, typename Reader>
Result<std::shared_ptr<ScopeEntries<Entry> const>> AccessAuthority::globalScope(std::string_view plugin, Reader const& read) const
{
    auto erased = readGlobalScope(plugin, typeid(Entry), converter<Entry>(read));
    if (!erased)
        return std::unexpected(erased.error());
    if (!*erased)
        return std::make_shared<ScopeEntries<Entry> const>();
    return std::static_pointer_cast<ScopeEntries<Entry> const>(**erased);
}

}
