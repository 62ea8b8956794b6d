/*
 * Translates a window description into the settings for a native window. Most fields are copied as
 * they are; the title-bar style becomes two flags, one-sided size limits are completed and a
 * position is chosen. The display matters only for centring.
 */
#include "shell/window_settings.h"

#include "shell/window_placement.h"

namespace quorvel::shell {

TitleBarFlags titleBarFlags(TitleBarStyle style)
{
    switch (style) {
    case TitleBarStyle::Visible:
        return { .transparent = false, .contentUnderTitleBar = false };
    case TitleBarStyle::Transparent:
        return { .transparent = true, .contentUnderTitleBar = false };
    case TitleBarStyle::Overlay:
        return { .transparent = true, .contentUnderTitleBar = true };
    }
    // Reached only by a value outside the cases above; both flags are then false, as for Visible.
    // With no default label, compilers can warn about an unhandled new style.
    return {};
}

namespace {

// Completes a limit given for one side only: a minimum width of 400 alone becomes 400 x 0, a
// maximum width of 800 alone 800 x 1e9, which in practice leaves the height free.
std::optional<LogicalSize> optionalSize(std::optional<double> width, std::optional<double> height, double fallback)
{
    if (!width && !height)
        return std::nullopt;
    return LogicalSize { width.value_or(fallback), height.value_or(fallback) };
}

}

NativeWindowSpec nativeWindowSpec(WindowDescription const& description, DisplayInfo const& display)
{
    auto const titleBar = titleBarFlags(description.titleBarStyle);
    // Designated initialisers must follow the order in which the members are declared, so a new
    // field has to go in its matching place.
    NativeWindowSpec spec {
        .label = description.label,
        .title = description.title,
        .titleHidden = description.hiddenTitle,
        .titleBarTransparent = titleBar.transparent,
        .contentUnderTitleBar = titleBar.contentUnderTitleBar,
        .innerSize = { description.width, description.height },
        .minInnerSize = optionalSize(description.minWidth, description.minHeight, 0),
        .maxInnerSize = optionalSize(description.maxWidth, description.maxHeight, 1e9),
        .contentPosition = std::nullopt,
        .resizable = description.resizable,
        .maximizable = description.maximizable,
        .minimizable = description.minimizable,
        .closable = description.closable,
        .decorations = description.decorations,
        .visible = description.visible,
        .focus = description.focus,
        .focusable = description.focusable,
        .fullscreen = description.fullscreen,
        .maximized = description.maximized,
        .alwaysOnTop = description.alwaysOnTop,
        .alwaysOnBottom = description.alwaysOnBottom,
        .visibleOnAllWorkspaces = description.visibleOnAllWorkspaces,
        .contentProtected = description.contentProtected,
        .skipTaskbar = description.skipTaskbar,
        .shadow = description.shadow,
        .transparent = description.transparent,
        .theme = description.theme,
        .backgroundColor = description.backgroundColor,
    };

    // Both coordinates are needed; one alone leaves the position unset.
    if (description.x && description.y)
        spec.contentPosition = LogicalPosition { *description.x, *description.y };
    // Comes second, so centring overrides an explicit position. Only the centring clamps the size:
    // the spec's innerSize stays as described.
    if (description.center)
        spec.contentPosition = centerOnDisplay(display, spec.innerSize, spec.minInnerSize, spec.maxInnerSize).logical;
    return spec;
}

}
