#pragma once

#include "shell/platform.h"

namespace quorvel::shell {

struct CenteredPlacement {
    PhysicalPosition physical;
    LogicalPosition logical;
};

// The top-left of a window's content area when it is centred on `display`. The work area's
// horizontal origin is the visible frame's left edge and its vertical origin the display's top
// edge; its size is the visible frame's. The size is clamped to the constraints before centring.
CenteredPlacement centerOnDisplay(DisplayInfo const& display, LogicalSize innerSize,
    std::optional<LogicalSize> minSize, std::optional<LogicalSize> maxSize);

}
