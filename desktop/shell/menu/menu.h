#pragma once

#include "shell/menu/predefined_menu_item.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel::shell {

// A titled submenu of the menu bar.
struct Submenu {
    std::string id;
    // As the user sees it: mnemonic markers already removed.
    std::string title;
    bool enabled = true;
    // Whether the platform may grey items out on its own; off, so every item stays as enabled as
    // its flag says.
    bool automaticEnabling = false;
    std::vector<PredefinedMenuItem> items;
};

// The application menu: the menu bar's submenus, left to right.
struct Menu {
    std::string id;
    bool automaticEnabling = false;
    std::vector<Submenu> submenus;
};

// Main thread. A submenu without a given identifier takes the next counter identifier.
Submenu createSubmenu(std::string_view title, std::vector<PredefinedMenuItem> items, std::optional<std::string> id = std::nullopt);

// The submenu with identifier `id`, if the menu has one.
Submenu const* findSubmenu(Menu const&, std::string_view id);

}
