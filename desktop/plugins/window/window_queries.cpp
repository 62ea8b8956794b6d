/*
 * Turns a window's state into the JSON answer of a read-only command. The table pairs command
 * names with functions of one signature, and findWindowQuery hands out the function for the caller
 * to keep and run on a fresh state at each call. The functions hold no state of their own.
 */
#include "plugins/window/window_queries.h"

#include <array>
#include <utility>

namespace quorvel::plugins::window {

namespace {

using bridge::WindowState;

// With the member pointer as a template argument, each flag gets a plain function that fits
// WindowQuery; a lambda capturing the pointer would not convert to one.
template<bool WindowState::*flag>
nlohmann::json flagOf(WindowState const& state)
{
    return state.*flag;
}

// Position and size are both taken from the scaled rectangle, so inner_position and inner_size
// agree on how it was rounded.
nlohmann::json innerPosition(WindowState const& state)
{
    return toJson(toPhysical(state.inner, state.scaleFactor).position);
}

nlohmann::json outerPosition(WindowState const& state)
{
    return toJson(toPhysical(state.outer, state.scaleFactor).position);
}

nlohmann::json innerSize(WindowState const& state)
{
    return toJson(toPhysical(state.inner, state.scaleFactor).size);
}

nlohmann::json outerSize(WindowState const& state)
{
    return toJson(toPhysical(state.outer, state.scaleFactor).size);
}

// The count has to match the entries: one too many entries does not compile, but too large a count
// leaves pairs with an empty name and a null function at the end.
constexpr std::array<std::pair<std::string_view, WindowQuery>, 18> kQueries { {
    { "scale_factor", [](WindowState const& state) { return nlohmann::json(state.scaleFactor); } },
    { "inner_position", innerPosition },
    { "outer_position", outerPosition },
    { "inner_size", innerSize },
    { "outer_size", outerSize },
    { "is_fullscreen", flagOf<&WindowState::fullscreen> },
    { "is_minimized", flagOf<&WindowState::minimized> },
    { "is_maximized", flagOf<&WindowState::maximized> },
    { "is_focused", flagOf<&WindowState::focused> },
    { "is_decorated", flagOf<&WindowState::decorated> },
    { "is_resizable", flagOf<&WindowState::resizable> },
    { "is_maximizable", flagOf<&WindowState::maximizable> },
    { "is_minimizable", flagOf<&WindowState::minimizable> },
    { "is_closable", flagOf<&WindowState::closable> },
    { "is_visible", flagOf<&WindowState::visible> },
    { "is_enabled", flagOf<&WindowState::enabled> },
    { "is_always_on_top", flagOf<&WindowState::alwaysOnTop> },
    { "title", [](WindowState const& state) { return nlohmann::json(state.title); } },
} };

}

// Matches the whole name, case included.
std::optional<WindowQuery> findWindowQuery(std::string_view command)
{
    for (auto const& [name, query] : kQueries) {
        if (name == command)
            return query;
    }
    return std::nullopt;
}

}
