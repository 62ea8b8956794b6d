#pragma once

#include "shell/menu/about_metadata.h"

#include <gtk/gtk.h>

namespace quorvel::gtk {

// Opens the toolkit's About dialog over `parent` with the fields `about` has; fields it lacks
// stay empty, except the logo, which falls back to the parent's icon. The dialog closes itself.
GtkWidget* openAboutDialog(GtkWindow* parent, shell::AboutMetadata const& about);

}
