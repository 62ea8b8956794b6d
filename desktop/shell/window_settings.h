#pragma once

#include "shell/platform.h"

namespace quorvel::shell {

struct TitleBarFlags {
    bool transparent = false;
    bool contentUnderTitleBar = false;
};

TitleBarFlags titleBarFlags(TitleBarStyle);

// Applies a window description to the native window's settings: title-bar style, sizes and their
// constraints, flags, colour and placement (explicit position, or centring on `display`).
NativeWindowSpec nativeWindowSpec(WindowDescription const&, DisplayInfo const& display);

}
