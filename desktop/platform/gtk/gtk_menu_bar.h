#pragma once

#include "shell/menu/menu.h"

#include <gtk/gtk.h>
#include <optional>

namespace quorvel::gtk {

struct GtkAccelerator {
    guint key = 0;
    GdkModifierType modifiers = GdkModifierType(0);
};

// Command and Control become Ctrl, Option becomes Alt; the full-screen chord Control-Command-F
// becomes F11, the full-screen key of Linux desktops.
std::optional<GtkAccelerator> acceleratorFor(shell::MenuShortcut const&);

// Receives the items chosen from a menu bar, by click or by shortcut. Main thread.
class MenuItemReceiver {
public:
    virtual ~MenuItemReceiver() = default;
    virtual void itemChosen(shell::PredefinedMenuItem const&) = 0;
};

// Builds a menu bar for `menu` and connects its shortcuts to `accelerators`. The shortcuts are
// closures of the group rather than accelerators of the items, so they work while the bar is
// hidden. `menu` and `receiver` must outlive the bar and the group.
GtkWidget* buildMenuBar(shell::Menu const& menu, GtkAccelGroup* accelerators, MenuItemReceiver& receiver);

// Builds a menu with the same submenus and items as the bar, for a menu button. It shows the
// shortcuts but connects none: the bar's group already answers them. `menu` and `receiver` must
// outlive it.
GtkWidget* buildDropDownMenu(shell::Menu const& menu, MenuItemReceiver& receiver);

}
