#pragma once

#include "bridge/plugin.h"

#include <string>

namespace quorvel::plugins::window {

// The window plugin ("plugin:window|…"). Its page script makes elements with the drag-region
// attribute handles that move the window (start_dragging) and toggle maximizing on a double
// click (internal_toggle_maximize), through access control like any other invocation.
class WindowPlugin final : public bridge::Plugin {
public:
    std::string const& name() const override;
    void setUp(bridge::PluginSetup&) override;
};

}
