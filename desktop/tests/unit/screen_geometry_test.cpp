#include "bridge/screen_geometry.h"
#include "plugins/window/window_queries.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvel::bridge {
namespace {

TEST(ScreenGeometry, ScalesLogicalRectanglesToDevicePixels)
{
    struct Case {
        LogicalRect logical;
        double scale;
        PhysicalRect physical;
    } const cases[] = {
        { { 0, 0, 1920, 1080 }, 1, { { 0, 0 }, { 1920, 1080 } } },
        { { 0, 0, 960, 540 }, 2, { { 0, 0 }, { 1920, 1080 } } },
        { { 1920, 30, 1280, 770 }, 2, { { 3840, 60 }, { 2560, 1540 } } },
        // Left of and above the primary monitor.
        { { -1280, -720, 1280, 720 }, 1.5, { { -1920, -1080 }, { 1920, 1080 } } },
        // Fractional scales round to the nearest pixel, halves away from zero.
        { { 0.5, 1.25, 100.5, 33.3 }, 1.25, { { 1, 2 }, { 126, 42 } } },
        { { -0.5, -0.4, 0, 0 }, 1, { { -1, 0 }, { 0, 0 } } },
        // What no display reports is held in range instead of overflowing.
        { { 1e300, -1e300, -5, std::numeric_limits<double>::infinity() }, 1, { { 2147483647, -2147483648 }, { 0, 4294967295u } } },
        { { 3e9, 0, 5e9, 1 }, 1, { { 2147483647, 0 }, { 4294967295u, 1 } } },
        { { std::numeric_limits<double>::quiet_NaN(), 0, std::numeric_limits<double>::quiet_NaN(), 1 }, 1, { { 0, 0 }, { 0, 1 } } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(toPhysical(c.logical, c.scale), c.physical) << c.logical.x << "," << c.logical.y << " at " << c.scale;
}

// Two monitors side by side: a 1920 × 1080 one at scale 1 with a 30 pixel panel at the top, and
// to its right a 2560 × 1440 one (1280 × 720 logical) at scale 2 with a dock of 40 logical
// pixels on its left edge. Logical coordinates come from the toolkit; as on X11, one scale
// applies to the whole screen, so the second monitor's logical origin is already in its units.
std::vector<MonitorGeometry> const kDesk {
    { "DP-1", { 0, 0, 1920, 1080 }, { 0, 30, 1920, 1050 }, 1 },
    { "HDMI-1", { 960, 0, 1280, 720 }, { 1000, 0, 1240, 720 }, 2 },
};

TEST(ScreenGeometry, MonitorsGiveFrameAndOffsetWorkAreaInDevicePixels)
{
    Monitor const expected[] = {
        { "DP-1", { { 0, 0 }, { 1920, 1080 } }, { { 0, 30 }, { 1920, 1050 } }, 1 },
        { "HDMI-1", { { 1920, 0 }, { 2560, 1440 } }, { { 2000, 0 }, { 2480, 1440 } }, 2 },
    };
    for (std::size_t index = 0; index < kDesk.size(); ++index)
        EXPECT_EQ(toPhysical(kDesk[index]), expected[index]) << index;

    EXPECT_EQ(toJson(toPhysical(kDesk[1])), nlohmann::json::parse(R"({
        "name": "HDMI-1",
        "size": { "width": 2560, "height": 1440 },
        "position": { "x": 1920, "y": 0 },
        "workArea": { "position": { "x": 2000, "y": 0 }, "size": { "width": 2480, "height": 1440 } },
        "scaleFactor": 2.0 })"));
    EXPECT_EQ(toJson(Monitor {})["name"], nullptr);
}

std::vector<Monitor> desk()
{
    std::vector<Monitor> monitors;
    for (auto const& monitor : kDesk)
        monitors.push_back(toPhysical(monitor));
    return monitors;
}

TEST(ScreenGeometry, FindsTheMonitorUnderAPoint)
{
    auto const monitors = desk();
    struct Case {
        PhysicalPosition point;
        std::optional<std::size_t> monitor;
    } const cases[] = {
        { { 0, 0 }, 0 },
        { { 1919, 1079 }, 0 },
        { { 1920, 0 }, 1 },
        { { 4479, 1439 }, 1 },
        // Inside the panel: the frame counts, not the work area.
        { { 10, 10 }, 0 },
        // Below the shorter monitor, right of the wider one, and left of everything.
        { { 100, 1080 }, std::nullopt },
        { { 4480, 0 }, std::nullopt },
        { { -1, 0 }, std::nullopt },
        { { 2000, 1439 }, 1 },
        { { 2000, 1440 }, std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(monitorContaining(monitors, c.point), c.monitor) << c.point.x << "," << c.point.y;
    EXPECT_EQ(monitorContaining({}, { 0, 0 }), std::nullopt);

    // Overlapping frames (mirrored outputs): the first listed.
    std::vector<Monitor> const mirrored { monitors[0], monitors[0] };
    EXPECT_EQ(monitorContaining(mirrored, { 5, 5 }), 0u);
}

TEST(ScreenGeometry, FindsTheMonitorAWindowIsOn)
{
    auto const monitors = desk();
    struct Case {
        char const* name;
        PhysicalRect window;
        std::optional<std::size_t> monitor;
    } const cases[] = {
        { "inside the first", { { 100, 100 }, { 800, 600 } }, 0 },
        { "inside the second", { { 2500, 100 }, { 800, 600 } }, 1 },
        { "mostly on the first", { { 1000, 100 }, { 1000, 600 } }, 0 },
        { "mostly on the second", { { 1800, 100 }, { 1000, 600 } }, 1 },
        { "evenly split: the first", { { 1420, 100 }, { 1000, 600 } }, 0 },
        { "below the first, off screen", { { 100, 2000 }, { 200, 200 } }, 0 },
        { "far right, off screen", { { 9000, 100 }, { 200, 200 } }, 1 },
        { "empty window on the second", { { 3000, 100 }, { 0, 0 } }, 1 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(monitorForRect(monitors, c.window), c.monitor) << c.name;
    EXPECT_EQ(monitorForRect({}, { { 0, 0 }, { 10, 10 } }), std::nullopt);
}

TEST(WindowQueries, AnswerEachStateQueryInDevicePixels)
{
    WindowState state;
    state.label = "main";
    state.title = "Quorvel \"chat\"";
    state.inner = { 295, 167, 1330, 820 };
    state.outer = { 295, 130, 1330, 857 };
    state.scaleFactor = 2;
    state.focused = true;
    state.maximizable = false;
    state.alwaysOnTop = true;

    struct Case {
        char const* command;
        nlohmann::json answer;
    } const cases[] = {
        { "scale_factor", 2.0 },
        { "inner_position", { { "x", 590 }, { "y", 334 } } },
        { "outer_position", { { "x", 590 }, { "y", 260 } } },
        { "inner_size", { { "width", 2660 }, { "height", 1640 } } },
        { "outer_size", { { "width", 2660 }, { "height", 1714 } } },
        { "is_fullscreen", false },
        { "is_minimized", false },
        { "is_maximized", false },
        { "is_focused", true },
        { "is_decorated", true },
        { "is_resizable", true },
        { "is_maximizable", false },
        { "is_minimizable", true },
        { "is_closable", true },
        { "is_visible", true },
        { "is_enabled", true },
        { "is_always_on_top", true },
        { "title", "Quorvel \"chat\"" },
    };
    for (auto const& c : cases) {
        auto query = plugins::window::findWindowQuery(c.command);
        ASSERT_TRUE(query) << c.command;
        EXPECT_EQ((*query)(state), c.answer) << c.command;
    }
    // Each flag answers from its own field.
    WindowState flipped = state;
    flipped.fullscreen = flipped.minimized = flipped.maximized = true;
    flipped.focused = flipped.decorated = flipped.resizable = flipped.minimizable = flipped.closable = false;
    flipped.visible = flipped.enabled = flipped.alwaysOnTop = false;
    flipped.maximizable = true;
    for (auto const& c : cases) {
        if (!c.answer.is_boolean())
            continue;
        EXPECT_EQ((*plugins::window::findWindowQuery(c.command))(flipped), !c.answer.get<bool>()) << c.command;
    }
    for (char const* other : { "available_monitors", "set_title", "TITLE", "", "is_focused " })
        EXPECT_FALSE(plugins::window::findWindowQuery(other)) << other;
}

}
}
