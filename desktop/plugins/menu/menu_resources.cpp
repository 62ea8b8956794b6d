/*
 * Keeps a two-way index between numbers and menu nodes, with an owner label on each entry. Adding,
 * closing and releasing a web view update both maps together, so a lookup in either direction
 * agrees with the other.
 */
#include "plugins/menu/menu_resources.h"

namespace quorvel::plugins::menu {

Result<ResourceId> MenuResources::add(std::string const& webViewLabel, std::shared_ptr<MenuNode> node)
{
    // Checked before a number is taken, so a refused node uses none up.
    if (m_entries.size() >= m_maxEntries)
        return fail("too many menus and menu items: at most " + std::to_string(m_maxEntries) + " exist at a time");
    auto const id = m_nextId++;
    // The raw pointer is read here because the next line moves the node away.
    m_ids[node.get()] = id;
    m_entries.emplace(id, Entry { webViewLabel, std::move(node) });
    return id;
}

Result<std::shared_ptr<MenuNode>> MenuResources::get(ResourceId id) const
{
    auto found = m_entries.find(id);
    if (found == m_entries.end())
        return fail("resource id " + std::to_string(id) + " does not exist");
    return found->second.node;
}

ResourceId MenuResources::idOf(MenuNode const* node) const
{
    auto found = m_ids.find(node);
    return found == m_ids.end() ? 0 : found->second;
}

Result<void> MenuResources::close(ResourceId id)
{
    auto found = m_entries.find(id);
    if (found == m_entries.end())
        return fail("resource id " + std::to_string(id) + " does not exist");
    // The pointer is still needed as a key, so this goes before the entry that may hold the node's
    // last reference.
    m_ids.erase(found->second.node.get());
    m_entries.erase(found);
    return {};
}

std::size_t MenuResources::releaseWebView(std::string_view webViewLabel)
{
    std::size_t released = 0;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second.owner == webViewLabel) {
            m_ids.erase(it->second.node.get());
            // `erase` gives the next entry, which keeps the loop valid while it removes.
            it = m_entries.erase(it);
            ++released;
        } else {
            ++it;
        }
    }
    return released;
}

}
