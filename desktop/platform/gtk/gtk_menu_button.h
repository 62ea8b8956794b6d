#pragma once

#include <gtk/gtk.h>

namespace quorvel::gtk {

// Adds the application menu's button at the right end of `titleBar`, beside the window's own
// buttons, where GNOME applications keep their primary menu. The button opens `menu` below
// itself and takes ownership of it. Returns the button, owned by the title bar.
GtkWidget* addMenuButton(GtkHeaderBar* titleBar, GtkWidget* menu);

}
