#pragma once

#include "bridge/menu/menu_node.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvel::plugins::tray {

// The most entries a menu is laid out with for the desktop; what lies past them is left out.
inline constexpr std::size_t kMaxLayoutEntries = 10000;

// A dbusmenu property value: text, flag, number, shortcut (lists of key names) or bytes.
using DbusMenuValue = std::variant<std::string, bool, std::int32_t, std::vector<std::vector<std::string>>, std::vector<std::uint8_t>>;
using DbusMenuProperties = std::map<std::string, DbusMenuValue>;

// One entry of a menu as dbusmenu lays it out: its number, its properties and what it holds.
struct DbusMenuEntry {
    std::int32_t id = 0;
    DbusMenuProperties properties;
    std::vector<DbusMenuEntry> children;
};

// Numbers the nodes of a live menu for dbusmenu. A node keeps its number as long as it stays in
// the menu, so that the desktop's "clicked" reaches the node it showed; the root is 0. Main thread.
class DbusMenuLayout {
public:
    // The menu from `parentId` down, `depth` levels below it (all when negative), with only the
    // properties named in `names` (all when empty); nothing when no entry has that number.
    // `root` may be null: an empty menu.
    std::optional<DbusMenuEntry> layout(std::shared_ptr<bridge::MenuNode> const& root, std::int32_t parentId, std::int32_t depth,
        std::vector<std::string> const& names = {});
    // The properties of the entries numbered `ids` (every entry when empty) that exist.
    std::vector<std::pair<std::int32_t, DbusMenuProperties>> properties(std::shared_ptr<bridge::MenuNode> const& root,
        std::vector<std::int32_t> const& ids, std::vector<std::string> const& names = {});
    // The node numbered `id` in `root`'s menu as last laid out, if it is still there.
    std::shared_ptr<bridge::MenuNode> node(std::shared_ptr<bridge::MenuNode> const& root, std::int32_t id) const;

private:
    DbusMenuEntry entryFor(std::shared_ptr<bridge::MenuNode> const& node, std::int32_t id, std::size_t& budget);
    std::int32_t numberOf(std::shared_ptr<bridge::MenuNode> const& node);
    void renumber(std::shared_ptr<bridge::MenuNode> const& root);

    struct Numbered {
        std::int32_t id = 0;
        std::weak_ptr<bridge::MenuNode> node;
    };
    std::map<bridge::MenuNode const*, Numbered> m_numbers;
    std::map<std::int32_t, std::weak_ptr<bridge::MenuNode>> m_nodes;
    std::int32_t m_next = 1;
};

// Whether a predefined item of `kind` does something when chosen from a tray menu: those that act
// on the application or its window do. The editing items have no text field to act on (while the
// desktop's menu is open its panel has the focus), and separators, Services and Hide Others do
// nothing on Linux; they are shown disabled.
bool actsFromTray(bridge::PredefinedMenuItemKind);

// The predefined item `node` holds; nothing for a node of another kind.
std::optional<bridge::PredefinedMenuItem> predefinedItemOf(bridge::MenuNode const& node);

// The dbusmenu properties of `node` (not the root): its type, label, enabled flag, check mark,
// shortcut and whether it opens a submenu. Properties at their default value are left out.
DbusMenuProperties dbusMenuProperties(bridge::MenuNode const& node);

}
