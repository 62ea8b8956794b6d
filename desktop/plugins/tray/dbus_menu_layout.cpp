/*
 * Turns a live menu tree into numbered entries for dbusmenu, and a number back into its node. Each
 * query lays out the whole menu afresh, up to the entry limit, and records which node each number
 * stands for; only then does it cut out the subtree, depth and properties asked for. A number
 * lasts as long as its node keeps appearing in the layouts. Looking a node up by number makes no
 * layout of its own, so it needs an earlier one and answers from the latest.
 */
#include "plugins/tray/dbus_menu_layout.h"

#include "plugins/tray/tray_icon.h"

#include <algorithm>
#include <limits>
#include <set>

namespace quorvel::plugins::tray {

namespace {

using bridge::MenuNode;
using bridge::MenuNodeKind;

// The property is a list of key combinations, and an item has just one: control, shift and the key
// "s" give [["Control", "Shift", "s"]]. Control and command together still give a single
// "Control".
std::vector<std::vector<std::string>> shortcutKeys(bridge::MenuShortcut const& shortcut)
{
    // Linux has no Command key: the main modifier is Control, as in window menus.
    std::vector<std::string> keys;
    if (shortcut.control || shortcut.command)
        keys.emplace_back("Control");
    if (shortcut.option)
        keys.emplace_back("Alt");
    if (shortcut.shift)
        keys.emplace_back("Shift");
    keys.push_back(shortcut.key);
    return { keys };
}

bool isSeparator(MenuNode const& node)
{
    auto const item = predefinedItemOf(node);
    return item && item->kind == bridge::PredefinedMenuItemKind::Separator;
}

using Names = std::set<std::string, std::less<>>;

DbusMenuProperties only(DbusMenuProperties properties, Names const& names)
{
    if (names.empty())
        return properties;
    std::erase_if(properties, [&](auto const& entry) { return !names.contains(entry.first); });
    return properties;
}

// Searches depth first. The result points into the tree of `entry`, so it is valid only while that
// tree lives unchanged.
DbusMenuEntry const* findEntry(DbusMenuEntry const& entry, std::int32_t id)
{
    if (entry.id == id)
        return &entry;
    for (auto const& child : entry.children) {
        if (auto const* found = findEntry(child, id))
            return found;
    }
    return nullptr;
}

// Depth 1 gives the entry and its children, which are copied with depth 0 and so come without
// children of their own. A negative depth is passed on unchanged and never reaches 0, so the copy
// goes all the way down.
DbusMenuEntry trimmed(DbusMenuEntry const& entry, std::int32_t depth, Names const& names)
{
    DbusMenuEntry copy { entry.id, only(entry.properties, names), {} };
    if (depth == 0)
        return copy;
    for (auto const& child : entry.children)
        copy.children.push_back(trimmed(child, depth < 0 ? depth : depth - 1, names));
    return copy;
}

void flatten(DbusMenuEntry const& entry, std::vector<DbusMenuEntry const*>& into)
{
    into.push_back(&entry);
    for (auto const& child : entry.children)
        flatten(child, into);
}

}

bool actsFromTray(bridge::PredefinedMenuItemKind kind)
{
    using enum bridge::PredefinedMenuItemKind;
    // There is no default label, so that a compiler can warn when a new kind is missing here; the
    // return after the switch covers values outside the enumeration.
    switch (kind) {
    case Minimize:
    case Maximize:
    case FullScreen:
    case Hide:
    case ShowAll:
    case CloseWindow:
    case Quit:
    case About:
    case BringAllToFront:
        return true;
    case Separator:
    case Copy:
    case Cut:
    case Paste:
    case SelectAll:
    case Undo:
    case Redo:
    case HideOthers:
    case Services:
        return false;
    }
    return false;
}

std::optional<bridge::PredefinedMenuItem> predefinedItemOf(MenuNode const& node)
{
    if (node.kind() != MenuNodeKind::Predefined)
        return std::nullopt;
    auto item = node.snapshotItem();
    auto* predefined = std::get_if<bridge::PredefinedMenuItem>(&item.value);
    if (!predefined)
        return std::nullopt;
    return std::move(*predefined);
}

DbusMenuProperties dbusMenuProperties(MenuNode const& node)
{
    DbusMenuProperties properties;
    if (isSeparator(node)) {
        properties["type"] = std::string("separator");
        return properties;
    }
    properties["label"] = dbusMenuLabel(node.text());
    auto const predefined = predefinedItemOf(node);
    // A predefined item whose snapshot holds no predefined value counts as inert too.
    bool const inert = node.kind() == MenuNodeKind::Predefined && !(predefined && actsFromTray(predefined->kind));
    if (!node.enabled() || inert)
        properties["enabled"] = false;
    switch (node.kind()) {
    case MenuNodeKind::Menu:
    case MenuNodeKind::Submenu:
        properties["children-display"] = std::string("submenu");
        break;
    case MenuNodeKind::Check:
        properties["toggle-type"] = std::string("checkmark");
        properties["toggle-state"] = std::int32_t(node.checked().value_or(false) ? 1 : 0);
        break;
    case MenuNodeKind::Normal:
    case MenuNodeKind::Icon:
    case MenuNodeKind::Predefined:
        break;
    }
    if (auto const& shortcut = node.accelerator())
        properties["shortcut"] = shortcutKeys(*shortcut);
    return properties;
}

std::int32_t DbusMenuLayout::numberOf(std::shared_ptr<MenuNode> const& node)
{
    // The address alone does not identify a node, since a new one may be allocated where a dead
    // one was. The old weak reference has then expired, the comparison fails and the new node gets
    // its own number.
    if (auto known = m_numbers.find(node.get()); known != m_numbers.end() && known->second.node.lock() == node)
        return known->second.id;
    // After 2^31 numbers start again; the ones handed out before are forgotten, so none is
    // given to two nodes.
    if (m_next == std::numeric_limits<std::int32_t>::max()) {
        m_numbers.clear();
        m_nodes.clear();
        m_next = 1;
    }
    auto const id = m_next++;
    m_numbers[node.get()] = { id, node };
    return id;
}

DbusMenuEntry DbusMenuLayout::entryFor(std::shared_ptr<MenuNode> const& node, std::int32_t id, std::size_t& budget)
{
    DbusMenuEntry entry { id, {}, {} };
    if (id == 0)
        entry.properties["children-display"] = std::string("submenu");
    else
        entry.properties = dbusMenuProperties(*node);
    m_nodes[id] = node;
    for (auto const& child : node->children()) {
        // The budget is shared by the whole recursion and spent depth first. With 3 left and a
        // menu holding A (with A1 and A2) and then B, the entries A, A1 and A2 use it up and B is
        // left out.
        if (budget == 0)
            break;
        --budget;
        entry.children.push_back(entryFor(child, numberOf(child), budget));
    }
    return entry;
}

std::optional<DbusMenuEntry> DbusMenuLayout::layout(std::shared_ptr<MenuNode> const& root, std::int32_t parentId, std::int32_t depth,
    std::vector<std::string> const& names)
{
    DbusMenuEntry whole { 0, { { "children-display", std::string("submenu") } }, {} };
    // node() reads this map, so it has to describe this layout alone.
    m_nodes.clear();
    if (root) {
        std::size_t budget = kMaxLayoutEntries;
        whole = entryFor(root, 0, budget);
    }
    // Nodes that left the menu lose their numbers.
    std::erase_if(m_numbers, [&](auto const& entry) { return !m_nodes.contains(entry.second.id); });
    auto const* parent = findEntry(whole, parentId);
    if (!parent)
        return std::nullopt;
    return trimmed(*parent, depth, Names(names.begin(), names.end()));
}

std::vector<std::pair<std::int32_t, DbusMenuProperties>> DbusMenuLayout::properties(std::shared_ptr<MenuNode> const& root,
    std::vector<std::int32_t> const& ids, std::vector<std::string> const& names)
{
    std::vector<std::pair<std::int32_t, DbusMenuProperties>> found;
    // This replaces the recorded numbers as any layout does. The answer follows menu order, not
    // the order of `ids`; an id given twice is answered once, and an unknown one is skipped.
    auto whole = layout(root, 0, -1);
    if (!whole)
        return found;
    std::vector<DbusMenuEntry const*> entries;
    flatten(*whole, entries);
    std::set<std::int32_t> const wanted(ids.begin(), ids.end());
    Names const named(names.begin(), names.end());
    for (auto const* entry : entries) {
        if (wanted.empty() || wanted.contains(entry->id))
            found.emplace_back(entry->id, only(entry->properties, named));
    }
    return found;
}

std::shared_ptr<MenuNode> DbusMenuLayout::node(std::shared_ptr<MenuNode> const& root, std::int32_t id) const
{
    if (!root)
        return nullptr;
    auto found = m_nodes.find(id);
    if (found == m_nodes.end())
        return nullptr;
    auto node = found->second.lock();
    // The node may have been moved out of this menu since it was laid out.
    for (MenuNode const* at = node.get(); at; at = at->parent()) {
        if (at == root.get())
            return node;
    }
    return nullptr;
}

}
