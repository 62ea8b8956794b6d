#pragma once

#include "bridge/screen_geometry.h"
#include "core/window_description.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace quorvel::bridge {

// What happens to a window, as the shell reports it to listeners on the main thread. Sizes and
// positions are physical pixels (screen_geometry.h); drag positions are web view coordinates from
// its top-left.

// While the window is being built, before its page can have subscribed.
struct WindowCreated {
    bool operator==(WindowCreated const&) const = default;
};
struct WebViewCreated {
    std::string webViewLabel;
    bool operator==(WebViewCreated const&) const = default;
};
// The user or the system asked to close the window. Delivered after every listener was asked
// for its CloseDecision, whatever was decided.
struct CloseRequested {
    bool operator==(CloseRequested const&) const = default;
};
// The window is gone; its label no longer resolves.
struct WindowDestroyed {
    bool operator==(WindowDestroyed const&) const = default;
};
struct WindowResized {
    PhysicalSize size;
    bool operator==(WindowResized const&) const = default;
};
struct WindowMoved {
    PhysicalPosition position;
    bool operator==(WindowMoved const&) const = default;
};
struct WindowFocused {
    bool operator==(WindowFocused const&) const = default;
};
struct WindowBlurred {
    bool operator==(WindowBlurred const&) const = default;
};
struct ScaleChanged {
    double scaleFactor = 1;
    PhysicalSize size;
    bool operator==(ScaleChanged const&) const = default;
};
struct ThemeChanged {
    Theme theme = Theme::Light;
    bool operator==(ThemeChanged const&) const = default;
};
// Files from another application dragged into, over, dropped on or out of the window's web view.
struct DragEntered {
    std::vector<std::string> paths;
    PhysicalPosition position;
    bool operator==(DragEntered const&) const = default;
};
struct DraggedOver {
    PhysicalPosition position;
    bool operator==(DraggedOver const&) const = default;
};
struct DragDropped {
    std::vector<std::string> paths;
    PhysicalPosition position;
    bool operator==(DragDropped const&) const = default;
};
struct DragLeft {
    bool operator==(DragLeft const&) const = default;
};

using WindowEventData = std::variant<WindowCreated, WebViewCreated, CloseRequested, WindowDestroyed, WindowResized,
    WindowMoved, WindowFocused, WindowBlurred, ScaleChanged, ThemeChanged, DragEntered, DraggedOver, DragDropped, DragLeft>;

struct WindowEvent {
    std::string windowLabel;
    WindowEventData data;
    bool operator==(WindowEvent const&) const = default;
};

// A listener's answer to a close request: Keep holds the close back and the window stays open.
enum class CloseDecision { Close, Keep };

// Receives every window event of every window, on the main thread, in the order they happen.
class WindowEventListener {
public:
    virtual ~WindowEventListener() = default;

    // Asked first when the user or the system asks to close `windowLabel`; the window closes only
    // when every listener answers Close. The CloseRequested event follows in any case.
    virtual CloseDecision closeRequested(std::string const& /* windowLabel */) { return CloseDecision::Close; }

    virtual void windowEvent(WindowEvent const&) = 0;
};

}
