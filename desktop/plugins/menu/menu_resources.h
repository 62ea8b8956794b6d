#pragma once

#include "core/error.h"
#include "plugins/menu/menu_node.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel::plugins::menu {

using ResourceId = std::uint32_t;

// The menus and items pages hold by number, each owned by the web view whose page made it and
// released with that page. Bounded, so that no page can make the process hold menus without end.
// Main thread.
class MenuResources {
public:
    static constexpr std::size_t kDefaultMaxEntries = 4096;

    explicit MenuResources(std::size_t maxEntries = kDefaultMaxEntries)
        : m_maxEntries(maxEntries)
    {
    }

    Result<ResourceId> add(std::string const& webViewLabel, std::shared_ptr<MenuNode>);
    Result<std::shared_ptr<MenuNode>> get(ResourceId) const;
    // The number a node was filed under; 0 when it is not (any more).
    ResourceId idOf(MenuNode const*) const;
    Result<void> close(ResourceId);
    std::size_t releaseWebView(std::string_view webViewLabel);
    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        std::string owner;
        std::shared_ptr<MenuNode> node;
    };
    std::size_t const m_maxEntries;
    std::map<ResourceId, Entry> m_entries;
    std::map<MenuNode const*, ResourceId> m_ids;
    ResourceId m_nextId = 1;
};

}
