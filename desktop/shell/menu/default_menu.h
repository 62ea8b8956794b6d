#pragma once

#include "core/package_info.h"
#include "bridge/menu/menu.h"
#include "shell/platform.h"

namespace quorvel::shell {

// The About item's metadata: the package's name and version, nothing else.
bridge::AboutMetadata aboutMetadataOf(PackageInfo const&);

// The application menu: the application's submenu, then File, Edit, View, Window and Help. Hide,
// Quit and About name the running application as the platform reports it. Items are created on
// the main thread; called from another thread, this posts the work there and waits for it.
bridge::Menu buildDefaultMenu(Platform&, PackageInfo const&);

}
