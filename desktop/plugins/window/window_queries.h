#pragma once

#include "bridge/window_state.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace quorvel::plugins::window {

// A read-only window command answered from the window's state alone.
using WindowQuery = nlohmann::json (*)(bridge::WindowState const&);

// The query named `command` ("inner_size", "is_focused", …); nothing for other commands.
std::optional<WindowQuery> findWindowQuery(std::string_view command);

}
