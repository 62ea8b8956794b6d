/*
 * Builds submenus and finds them again by identifier.
 */
#include "shell/menu/menu.h"

#include "shell/menu/menu_identifier.h"

#include <algorithm>

namespace quorvel::shell {

Submenu createSubmenu(std::string_view title, std::vector<PredefinedMenuItem> items, std::optional<std::string> id)
{
    return Submenu {
        .id = id ? std::move(*id) : nextMenuIdentifier(),
        .title = stripMnemonics(title),
        .enabled = true,
        .automaticEnabling = false,
        .items = std::move(items),
    };
}

Submenu const* findSubmenu(Menu const& menu, std::string_view id)
{
    // The result points into the menu's own vector, so it holds only while that vector is
    // unchanged; of two submenus with the same identifier, the first is found.
    auto found = std::find_if(menu.submenus.begin(), menu.submenus.end(), [&](Submenu const& submenu) { return submenu.id == id; });
    return found == menu.submenus.end() ? nullptr : &*found;
}

}
