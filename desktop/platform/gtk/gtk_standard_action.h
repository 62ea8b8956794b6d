#pragma once

#include "bridge/menu/predefined_menu_item.h"

#include <functional>
#include <gtk/gtk.h>

namespace quorvel::gtk {

// Where a menu's actions land: the window whose menu was used, and what the application does
// for the actions that are not about a window.
struct StandardActionTarget {
    GtkWindow* window = nullptr;
    std::function<void()> terminate;
    std::function<void()> showAboutPanel;
};

// Main thread. Editing actions go to the widget focused in the window (the page, through the web
// view's editing commands); an action that nothing there can take does nothing.
void performStandardAction(bridge::StandardAction, StandardActionTarget const&);

}
