#pragma once

#include "bridge/menu/menu.h"

#include <gtk/gtk.h>
#include <optional>

namespace quorvel::gtk {

struct GtkAccelerator {
    guint key = 0;
    GdkModifierType modifiers = GdkModifierType(0);
};

// Command and Control become Ctrl, Option becomes Alt; the full-screen chord Control-Command-F
// becomes F11, the full-screen key of Linux desktops. Nothing for a key GTK has no name for.
std::optional<GtkAccelerator> acceleratorFor(bridge::MenuShortcut const&);

// Receives the items chosen from a menu, by click or by shortcut. Main thread.
class MenuItemReceiver {
public:
    virtual ~MenuItemReceiver() = default;
    virtual void itemChosen(bridge::PredefinedMenuItem const&) = 0;
    virtual void itemChosen(bridge::CustomMenuItem const&) = 0;
};

// Builds a menu bar for `menu` and connects its shortcuts to `accelerators`. The shortcuts are
// closures of the group rather than accelerators of the items, so they work while the bar is
// hidden. `menu` and `receiver` must outlive the bar and the group.
GtkWidget* buildMenuBar(bridge::Menu const& menu, GtkAccelGroup* accelerators, MenuItemReceiver& receiver);

// Builds a menu with the same entries as the bar, top to bottom, for a menu button or a pop-up.
// It shows the shortcuts but connects none: a window's bar already answers them. `menu` and
// `receiver` must outlive it.
GtkWidget* buildDropDownMenu(bridge::Menu const& menu, MenuItemReceiver& receiver);

// Whether the widgets built for `shown` can show `next` by changing only texts, enabled flags and
// check marks: the same entries in the same order with the same identifiers, kinds, shortcuts,
// icons and About details.
bool updatableInPlace(bridge::Menu const& shown, bridge::Menu const& next);

// Gives the widgets of a bar or drop-down menu the texts, enabled flags and check marks of `next`;
// only for a menu updatableInPlace from the one they were built for, which must still outlive them.
void updateMenuShell(GtkWidget* shell, bridge::Menu const& next);

}
