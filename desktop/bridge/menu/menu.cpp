/*
 * Builds submenus, stripping mnemonic markers from their titles, and looks them up in a menu; a
 * counter identifier is drawn only when the caller gives none.
 */
#include "bridge/menu/menu.h"

#include "bridge/menu/menu_identifier.h"

namespace quorvel::bridge {

Submenu createSubmenu(std::string_view title, std::vector<MenuItem> items, std::optional<std::string> id)
{
    return Submenu {
        .id = id ? std::move(*id) : nextMenuIdentifier(),
        .title = stripMnemonics(title),
        .enabled = true,
        .automaticEnabling = false,
        .items = std::move(items),
    };
}

Submenu createSubmenu(std::string_view title, std::vector<PredefinedMenuItem> items, std::optional<std::string> id)
{
    std::vector<MenuItem> entries;
    entries.reserve(items.size());
    for (auto& item : items)
        // Made in place: moving a temporary item in makes GCC 14 warn, wrongly, that the variant's
        // other alternatives may be read uninitialised.
        entries.emplace_back(std::move(item));
    return createSubmenu(title, std::move(entries), std::move(id));
}

// Nested submenus are not searched. The result points into `menu.items`, so it holds only until
// that vector changes or the menu goes away.
Submenu const* findSubmenu(Menu const& menu, std::string_view id)
{
    for (auto const& entry : menu.items) {
        if (auto const* submenu = std::get_if<Submenu>(&entry.value); submenu && submenu->id == id)
            return submenu;
    }
    return nullptr;
}

}
