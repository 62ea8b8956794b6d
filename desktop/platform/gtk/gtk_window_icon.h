#pragma once

#include "core/window_icon.h"

#include <gtk/gtk.h>

namespace quorvel::gtk {

// Makes `icon` the icon the window manager shows for `window`. An icon whose pixel data does not
// match its size is ignored.
void setWindowIcon(GtkWindow* window, WindowIcon const& icon);

}
