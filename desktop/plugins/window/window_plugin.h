#pragma once

#include "bridge/plugin.h"

#include <string>

namespace quorvel::plugins::window {

// The window plugin's granted commands ("plugin:window|…"): the windows, their positions, sizes,
// scale, state flags, title and theme, the monitors and the cursor position, all in physical
// pixels, and the maximize toggle that a page's drag region uses. Every command but
// get_all_windows takes an optional `label` naming the window, by default the caller's; a label
// that names no window is an error. Its page script makes elements with the drag-region attribute
// handles that move the window (start_dragging) and toggle maximizing on a double click
// (internal_toggle_maximize), through access control like any other invocation.
class WindowPlugin final : public bridge::Plugin {
public:
    std::string const& name() const override;
    void setUp(bridge::PluginSetup&) override;
};

}
