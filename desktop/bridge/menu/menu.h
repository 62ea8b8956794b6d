#pragma once

#include "bridge/menu/predefined_menu_item.h"
#include "core/window_icon.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvel::bridge {

struct MenuItem;

// A titled submenu: an entry of a menu bar, or a nested menu inside another menu.
struct Submenu {
    std::string id;
    // As the user sees it: mnemonic markers already removed.
    std::string title;
    bool enabled = true;
    // Whether the platform may grey items out on its own; off, so every item stays as enabled as
    // its flag says.
    bool automaticEnabling = false;
    std::vector<MenuItem> items;
};

// An item of the application's or a page's own: choosing it is reported by its identifier.
struct CustomMenuItem {
    enum class Kind { Normal, Check, Icon };
    Kind kind = Kind::Normal;
    std::string id;
    // As the user sees it: mnemonic markers already removed.
    std::string label;
    bool enabled = true;
    // Only for Check.
    bool checked = false;
    std::optional<MenuShortcut> shortcut;
    // Only for Icon; absent shows the item without an image.
    std::optional<WindowIcon> icon;
};

struct MenuItem {
    std::variant<PredefinedMenuItem, CustomMenuItem, Submenu> value;
};

// A menu: as a menu bar its entries are laid out left to right (usually all submenus); as a
// pop-up menu, top to bottom.
struct Menu {
    std::string id;
    bool automaticEnabling = false;
    std::vector<MenuItem> items;
};

// Main thread. A submenu without a given identifier takes the next counter identifier.
Submenu createSubmenu(std::string_view title, std::vector<MenuItem> items, std::optional<std::string> id = std::nullopt);
Submenu createSubmenu(std::string_view title, std::vector<PredefinedMenuItem> items, std::optional<std::string> id = std::nullopt);

// The submenu with identifier `id` among the menu's own entries, if it has one.
Submenu const* findSubmenu(Menu const&, std::string_view id);

}
