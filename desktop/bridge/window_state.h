#pragma once

#include "bridge/screen_geometry.h"
#include "core/window_description.h"

#include <string>

namespace quorvel::bridge {

// What a window looks like at one moment, as the platform reports it.
struct WindowState {
    std::string label;
    std::string title;
    // The content area below the title bar, and the whole window with its title bar and frame,
    // both on the screen, in logical pixels.
    LogicalRect inner;
    LogicalRect outer;
    double scaleFactor = 1;
    Theme theme = Theme::Light;
    bool fullscreen = false;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    bool decorated = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool visible = true;
    bool enabled = true;
    bool alwaysOnTop = false;
};

// Where a web view sits in its window's content area, in logical pixels.
struct WebViewState {
    std::string label;
    std::string windowLabel;
    LogicalRect bounds;
    double scaleFactor = 1;
};

}
