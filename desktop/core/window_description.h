/*
 * Plain value types that describe a window: where its first page comes from, its size and
 * position, its look and behaviour. WindowDescription gathers the others, with optionals for
 * settings that may stay unset and variants for those that take more than one form. The types only
 * hold and compare data; nothing here checks that numbers make sense or that one field agrees with
 * another.
 */
#pragma once

#include "core/url.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvel {

struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    // Opaque unless given, so a colour set by its other three components alone still shows.
    std::uint8_t alpha = 255;
    bool operator==(Color const&) const = default;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
    bool operator==(LogicalPosition const&) const = default;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(LogicalSize const&) const = default;
};

// Where a window's first page comes from.
struct AppPath {
    std::string path; // a path inside the built-in assets
    bool operator==(AppPath const&) const = default;
};
struct ExternalUrl {
    Url url;
    bool operator==(ExternalUrl const&) const = default;
};
// Holds the same data as ExternalUrl but is a type of its own, so that the variant below records
// which kind was meant; the same address in the two kinds compares unequal.
struct CustomProtocolUrl {
    Url url;
    bool operator==(CustomProtocolUrl const&) const = default;
};
using WindowUrl = std::variant<AppPath, ExternalUrl, CustomProtocolUrl>;

enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class Theme { Light, Dark };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, FluentOverlay };

// Either a flag or a margin kept free at the work area's edges.
using PreventOverflow = std::variant<bool, LogicalSize>;

// Effects are kept by name and in order: the same names in another order compare unequal.
struct WindowEffects {
    std::vector<std::string> effects;
    std::optional<std::string> state;
    std::optional<double> radius;
    std::optional<Color> color;
    bool operator==(WindowEffects const&) const = default;
};

inline constexpr char kDefaultWindowTitle[] = "Skiff App";

// One window of the configuration record. Member initialisers are the defaults that apply
// whenever a description leaves a field out.
struct WindowDescription {
    std::string label = "main";
    bool create = true;
    WindowUrl url = AppPath { "index.html" };
    std::optional<std::string> userAgent;
    bool dragDropEnabled = true;
    bool center = false;
    // Unlike width and height, each of these may be unset on its own, which is distinct from 0.
    std::optional<double> x;
    std::optional<double> y;
    double width = 800;
    double height = 600;
    std::optional<double> minWidth;
    std::optional<double> minHeight;
    std::optional<double> maxWidth;
    std::optional<double> maxHeight;
    // Unset, false, true and a margin are distinct cases, and unset does not equal false.
    std::optional<PreventOverflow> preventOverflow;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title = kDefaultWindowTitle;
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool alwaysOnBottom = false;
    bool alwaysOnTop = false;
    bool visibleOnAllWorkspaces = false;
    bool contentProtected = false;
    bool skipTaskbar = false;
    std::optional<std::string> windowClassname;
    std::optional<Theme> theme;
    TitleBarStyle titleBarStyle = TitleBarStyle::Visible;
    std::optional<LogicalPosition> trafficLightPosition;
    bool hiddenTitle = false;
    bool acceptFirstMouse = false;
    std::optional<std::string> tabbingIdentifier;
    std::optional<std::string> additionalBrowserArgs;
    bool shadow = true;
    std::optional<WindowEffects> windowEffects;
    bool incognito = false;
    std::optional<std::string> parent;
    std::optional<Url> proxyUrl;
    bool zoomHotkeysEnabled = false;
    bool browserExtensionsEnabled = false;
    bool useHttpsScheme = false;
    // Unset is distinct from false: testing the optional itself asks whether a choice was made,
    // not which.
    std::optional<bool> devtools;
    std::optional<Color> backgroundColor;
    std::optional<BackgroundThrottling> backgroundThrottling;
    bool javascriptDisabled = false;
    bool allowLinkPreview = true;
    bool disableInputAccessoryView = false;
    std::optional<std::string> dataDirectory;
    std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier;
    ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;

    // Compares every member, so a new field joins in by itself, but its type needs an operator==.
    // A NaN in any number makes a description unequal even to itself.
    bool operator==(WindowDescription const&) const = default;
};

}
