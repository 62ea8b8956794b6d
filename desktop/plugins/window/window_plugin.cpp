/*
 * Registers the commands through which pages read windows, monitors and the cursor, and toggle
 * maximizing. A state command runs windowFor, stateOf and fromState in turn: the label becomes a
 * window, the window a state or an error, and a query makes the JSON answer from it. Monitor
 * commands work on the list physicalMonitors makes anew for each call and answer null when no
 * monitor fits. The handlers keep a reference to the host, which therefore has to outlive the
 * command table.
 */
#include "plugins/window/window_plugin.h"

#include "bridge/ipc/page_scripts.h"
#include "bridge/screen_geometry.h"
#include "plugins/window/page_scripts.h"
#include "plugins/window/window_queries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace quorvel::plugins::window {

namespace {

using bridge::CommandAnswer;
using bridge::Invocation;
using bridge::PluginHost;
using Label = std::optional<std::string>;

// The window a command names, by default the caller's; main thread.
Result<bridge::HostWindow*> windowFor(PluginHost& host, Invocation const& call, Label const& label)
{
    auto const& name = label ? *label : call.webView.windowLabel;
    auto* window = host.findWindow(name);
    if (!window)
        return fail("window \"" + name + "\" not found");
    return window;
}

// A missing window and a window that cannot report its state both end as an error in the one
// result, so fromState has a single case to reject.
Result<bridge::WindowState> stateOf(PluginHost& host, Invocation const& call, Label const& label)
{
    auto window = windowFor(host, call, label);
    if (!window)
        return std::unexpected(window.error());
    return (*window)->state();
}

// The answer made from the window's state, or the reason there is none.
template<typename Answer>
CommandAnswer fromState(Result<bridge::WindowState> const& state, Answer answer)
{
    if (!state)
        return std::unexpected(state.error());
    return answer(*state);
}

// Keeps the host's order, which primary_monitor relies on to match an index in the host's list
// with one in this list.
std::vector<bridge::Monitor> physicalMonitors(PluginHost const& host)
{
    std::vector<bridge::Monitor> monitors;
    for (auto const& monitor : host.monitors())
        monitors.push_back(bridge::toPhysical(monitor));
    return monitors;
}

// The index is not checked against the size, so it must come from a search of this very list. No
// index is an ordinary answer, null, and not an error.
nlohmann::json monitorOrNull(std::vector<bridge::Monitor> const& monitors, std::optional<std::size_t> index)
{
    return index ? toJson(monitors[*index]) : nlohmann::json(nullptr);
}

// A point a page names: rounded down to the pixel it lies in; held within the coordinates'
// range, so that a point beyond every screen finds no monitor rather than wrapping onto one.
bridge::PhysicalPosition pixelAt(double x, double y)
{
    // Floor and not truncation, which would pull -0.5 to pixel 0 although it lies in pixel -1. The
    // clamp has to come before the conversion, as converting a double outside the range of int32
    // is undefined: 3000000000 becomes 2147483647.
    auto const clamp = [](double value) {
        using Limits = std::numeric_limits<std::int32_t>;
        return std::int32_t(std::clamp(std::floor(value), double(Limits::min()), double(Limits::max())));
    };
    return { clamp(x), clamp(y) };
}

}

std::string const& WindowPlugin::name() const
{
    // Static because the caller gets a reference, which must stay valid after the call.
    static std::string const name = "window";
    return name;
}

void WindowPlugin::setUp(bridge::PluginSetup& setup)
{
    using bridge::keys;
    auto& host = setup.host();
    auto& commands = setup.commands();
    setup.addPageScript(bridge::renderPageScript(pageScript("drag_regions")));

    commands.add("get_all_windows", bridge::kNoArguments, [&host]() -> CommandAnswer { return host.windowLabels(); });

    // Each name here needs an entry of the same spelling in the table of window_queries.cpp; a new
    // state command is added in both places.
    for (auto const command : { "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size", "is_fullscreen",
             "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable", "is_maximizable", "is_minimizable",
             "is_closable", "is_visible", "is_enabled", "is_always_on_top", "title" }) {
        // Dereferenced without a check, so a name the table lacks would be undefined behaviour
        // during set-up, not an error a page could see.
        auto const query = *findWindowQuery(command);
        // The query is a plain function pointer captured by value, so the handler does not depend
        // on the loop variable.
        commands.add(command, keys("label"), [&host, query](Invocation& call, Label label) {
            call.resolver.settle(fromState(stateOf(host, call, label), query));
        });
    }

    commands
        .add("theme", keys("label"), [&host](Invocation& call, Label label) {
            // A theme other than Dark is reported as "light", so pages get one of two strings.
            call.resolver.settle(fromState(stateOf(host, call, label), [](bridge::WindowState const& state) {
                return nlohmann::json(state.theme == Theme::Dark ? "dark" : "light");
            }));
        })
        .add("current_monitor", keys("label"), [&host](Invocation& call, Label label) {
            call.resolver.settle(fromState(stateOf(host, call, label), [&host](bridge::WindowState const& state) {
                // The window's outer rectangle is scaled as well, because the monitors are already
                // in physical pixels and the two could not be compared otherwise.
                auto const monitors = physicalMonitors(host);
                return monitorOrNull(monitors, bridge::monitorForRect(monitors, bridge::toPhysical(state.outer, state.scaleFactor)));
            }));
        })
        .add("primary_monitor", keys("label"), [&host](Invocation& call, Label label) {
            // The answer does not depend on the window; it is looked up only so that a wrong label
            // is an error here as it is for the other commands.
            if (auto window = windowFor(host, call, label); !window)
                return call.resolver.reject(window.error().message);
            auto const geometry = host.monitors();
            auto const monitors = physicalMonitors(host);
            std::optional<std::size_t> primary;
            // The primary flag is read from the host's own list and the answer taken from the
            // converted one. The lists come from two separate calls, so the index is held within
            // both sizes. The first flagged monitor wins; with none flagged, the answer is null.
            for (std::size_t index = 0; index < geometry.size() && index < monitors.size() && !primary; ++index) {
                if (geometry[index].primary)
                    primary = index;
            }
            call.resolver.resolve(monitorOrNull(monitors, primary));
        })
        .add("available_monitors", keys("label"), [&host](Invocation& call, Label label) {
            if (auto window = windowFor(host, call, label); !window)
                return call.resolver.reject(window.error().message);
            auto list = nlohmann::json::array();
            for (auto const& monitor : physicalMonitors(host))
                list.push_back(toJson(monitor));
            call.resolver.resolve(list);
        })
        .add("monitor_from_point", keys("x", "y", "label"), [&host](Invocation& call, double x, double y, Label label) {
            if (auto window = windowFor(host, call, label); !window)
                return call.resolver.reject(window.error().message);
            auto const monitors = physicalMonitors(host);
            // A point between or beyond the screens is answered with null and not rejected; only a
            // wrong label is an error.
            call.resolver.resolve(monitorOrNull(monitors, bridge::monitorContaining(monitors, pixelAt(x, y))));
        })
        .add("cursor_position", keys("label"), [&host](Invocation& call, Label label) {
            if (auto window = windowFor(host, call, label); !window)
                return call.resolver.reject(window.error().message);
            auto const position = host.cursorPosition();
            if (!position)
                return call.resolver.reject("the cursor is on no screen of this display");
            call.resolver.resolve(toJson(*position));
        })
        .add("internal_toggle_maximize", keys("label"), [&host](Invocation& call, Label label) {
            auto window = windowFor(host, call, label);
            if (!window)
                return call.resolver.reject(window.error().message);
            (*window)->toggleMaximize();
            // Resolves as soon as the toggle has been asked for, and tells the page nothing about
            // the state the window ends up in.
            call.resolver.resolve(nullptr);
        });
}

}
