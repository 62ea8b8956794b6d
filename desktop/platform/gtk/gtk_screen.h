#pragma once

#include "bridge/screen_geometry.h"

#include <optional>
#include <vector>

namespace quorvel::gtk {

// The default display's monitors in GDK's order, in logical pixels. When the system names no
// primary monitor (X11 may not), the first one is taken as primary.
std::vector<bridge::MonitorGeometry> displayMonitors();

// The pointer's position on the default display, in physical pixels.
std::optional<bridge::PhysicalPosition> pointerPosition();

}
