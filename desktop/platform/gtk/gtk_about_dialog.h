#pragma once

#include "bridge/menu/about_metadata.h"

#include <gtk/gtk.h>

namespace quorvel::gtk {

// Opens the toolkit's About dialog over `parent` with the fields `about` has; fields it lacks
// stay empty, except the logo, which falls back to the parent's icon. The dialog closes itself.
GtkWidget* openAboutDialog(GtkWindow* parent, bridge::AboutMetadata const& about);

}
