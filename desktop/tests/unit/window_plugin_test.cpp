#include "plugins/webview/webview_plugin.h"
#include "plugins/window/window_plugin.h"
#include "tests/unit/plugin_test_host.h"

#include <gtest/gtest.h>

namespace quorvel::plugins {
namespace {

using test::PluginUnderTest;
using nlohmann::json;

struct Case {
    char const* command;
    json body;
    std::string answer;
};

void expectAnswers(PluginUnderTest& plugin, std::initializer_list<Case> cases, bridge::WebViewIdentity caller = { "main", "main" })
{
    for (auto const& c : cases)
        EXPECT_EQ(plugin.invoke(c.command, c.body, caller), c.answer) << c.command << " " << c.body.dump();
}

json const kSecondMonitor = json::parse(R"({"name": "HDMI-1", "position": {"x": 1920, "y": 0}, "size": {"width": 2560, "height": 1440},
    "workArea": {"position": {"x": 2000, "y": 0}, "size": {"width": 2480, "height": 1440}}, "scaleFactor": 2.0})");
json const kFirstMonitor = json::parse(R"({"name": "DP-1", "position": {"x": 0, "y": 0}, "size": {"width": 1920, "height": 1080},
    "workArea": {"position": {"x": 0, "y": 30}, "size": {"width": 1920, "height": 1050}}, "scaleFactor": 1.0})");

TEST(WindowPlugin, AnswersEachQueryForTheCallersWindowOrTheNamedOne)
{
    window::WindowPlugin plugin;
    PluginUnderTest window(plugin);
    test::furnishDesk(window.fakeHost);
    json const tools { { "label", "tools" } };
    expectAnswers(window, {
        { "get_all_windows", json::object(), R"(["main","tools","closing"])" },
        { "scale_factor", json::object(), "2.0" },
        { "scale_factor", tools, "1.0" },
        { "inner_position", json::object(), R"({"x":2200,"y":274})" },
        { "inner_position", tools, R"({"x":1500,"y":40})" },
        { "outer_position", json::object(), R"({"x":2200,"y":200})" },
        { "inner_size", json::object(), R"({"height":820,"width":1330})" },
        { "inner_size", { { "label", nullptr } }, R"({"height":820,"width":1330})" },
        { "outer_size", json::object(), R"({"height":894,"width":1330})" },
        { "outer_size", tools, R"({"height":630,"width":800})" },
        { "is_focused", json::object(), "true" },
        { "is_focused", tools, "false" },
        { "is_maximized", tools, "true" },
        { "is_maximizable", tools, "false" },
        { "is_resizable", tools, "false" },
        { "is_visible", tools, "false" },
        { "is_visible", json::object(), "true" },
        { "is_fullscreen", json::object(), "false" },
        { "is_minimized", json::object(), "false" },
        { "is_decorated", json::object(), "true" },
        { "is_minimizable", json::object(), "true" },
        { "is_closable", json::object(), "true" },
        { "is_enabled", json::object(), "true" },
        { "is_always_on_top", json::object(), "false" },
        { "title", json::object(), "\"Quorvel\"" },
        { "title", tools, "\"Tools\"" },
        { "theme", json::object(), "\"dark\"" },
        { "theme", tools, "\"light\"" },
    });
}

TEST(WindowPlugin, FindsMonitorsAndTheCursorInDevicePixels)
{
    window::WindowPlugin plugin;
    PluginUnderTest window(plugin);
    test::furnishDesk(window.fakeHost);
    auto const point = [](json x, json y) { return json { { "x", x }, { "y", y } }; };
    expectAnswers(window, {
        { "available_monitors", json::object(), json::array({ kFirstMonitor, kSecondMonitor }).dump() },
        { "primary_monitor", json::object(), kSecondMonitor.dump() },
        // "main" is wholly on the second monitor; "tools" overlaps the first by 420 pixels and
        // the second by 380.
        { "current_monitor", json::object(), kSecondMonitor.dump() },
        { "current_monitor", { { "label", "tools" } }, kFirstMonitor.dump() },
        { "monitor_from_point", point(0, 0), kFirstMonitor.dump() },
        { "monitor_from_point", point(1919.9, 1079.5), kFirstMonitor.dump() },
        { "monitor_from_point", point(1920, 0), kSecondMonitor.dump() },
        { "monitor_from_point", point(4479, 1439), kSecondMonitor.dump() },
        { "monitor_from_point", point(-0.5, 0), "null" },
        { "monitor_from_point", point(100, 1080), "null" },
        { "monitor_from_point", point(1e300, -1e300), "null" },
        { "monitor_from_point", point(4480, 0), "null" },
        { "cursor_position", json::object(), R"({"x":2500,"y":700})" },
    });

    window.fakeHost.screen.clear();
    window.fakeHost.cursor.reset();
    expectAnswers(window, {
        { "available_monitors", json::object(), "[]" },
        { "primary_monitor", json::object(), "null" },
        { "current_monitor", json::object(), "null" },
        { "monitor_from_point", point(0, 0), "null" },
        { "cursor_position", json::object(), "error: the cursor is on no screen of this display" },
    });
}

TEST(WindowPlugin, RefusesUnknownWindowsAndBadArguments)
{
    window::WindowPlugin plugin;
    PluginUnderTest window(plugin);
    test::furnishDesk(window.fakeHost);
    json const nowhere { { "label", "nowhere" } };
    std::string const unknown = "error: window \"nowhere\" not found";
    auto const invalid = [](char const* key, char const* command, std::string reason) {
        return "error: invalid args `" + std::string(key) + "` for command `" + command + "`: " + reason;
    };
    expectAnswers(window, {
        { "inner_size", nowhere, unknown },
        { "is_focused", nowhere, unknown },
        { "title", nowhere, unknown },
        { "theme", nowhere, unknown },
        { "current_monitor", nowhere, unknown },
        { "primary_monitor", nowhere, unknown },
        { "available_monitors", nowhere, unknown },
        { "monitor_from_point", { { "x", 0 }, { "y", 0 }, { "label", "nowhere" } }, unknown },
        { "cursor_position", nowhere, unknown },
        { "internal_toggle_maximize", nowhere, unknown },
        // Labels are compared exactly.
        { "title", { { "label", "Main" } }, "error: window \"Main\" not found" },
        { "title", { { "label", "" } }, "error: window \"\" not found" },
        { "inner_size", { { "label", "closing" } }, "error: the window's state is not available" },
        { "title", { { "label", 5 } }, invalid("label", "title", "invalid type: integer `5`, expected a string") },
        { "monitor_from_point", { { "x", 1 } }, invalid("y", "monitor_from_point", "command monitor_from_point missing required key y") },
        { "monitor_from_point", { { "x", "1" }, { "y", 1 } }, invalid("x", "monitor_from_point", "invalid type: string \"1\", expected f64") },
        { "monitor_from_point", json::array(), invalid("x", "monitor_from_point", "command monitor_from_point missing required key x") },
    });
    // A caller in a window that is gone, asking about its own window.
    EXPECT_EQ(window.invoke("title", json::object(), { "gone", "gone" }), "error: window \"gone\" not found");
    EXPECT_EQ(window.invoke("set_title", json::object()), "not found");
}

TEST(WindowPlugin, TogglesTheMaximizeStateOfTheNamedWindow)
{
    window::WindowPlugin plugin;
    PluginUnderTest window(plugin);
    test::furnishDesk(window.fakeHost);
    EXPECT_EQ(window.invoke("internal_toggle_maximize"), "null");
    EXPECT_EQ(window.invoke("internal_toggle_maximize", json { { "label", "tools" } }), "null");
    EXPECT_EQ(window.invoke("internal_toggle_maximize", json { { "label", "tools" } }), "null");
    EXPECT_EQ(window.fakeHost.windows[0]->maximizeToggles, 1);
    EXPECT_EQ(window.fakeHost.windows[1]->maximizeToggles, 2);
}

TEST(WebViewPlugin, ListsWebViewsAndGivesTheirBoundsInDevicePixels)
{
    webview::WebViewPlugin plugin;
    PluginUnderTest webView(plugin);
    auto& host = webView.fakeHost;
    host.addWindow("main");
    host.addWindow("tools");
    host.webView("main").webViewState = bridge::WebViewState { "main", "main", { 0, 25, 665, 385 }, 2 };
    host.webView("tools").webViewState = bridge::WebViewState { "tools", "tools", { 0, 0, 800.5, 600 }, 1 };
    json const tools { { "label", "tools" } };
    expectAnswers(webView, {
        { "get_all_webviews", json::object(), R"([{"label":"main","windowLabel":"main"},{"label":"tools","windowLabel":"tools"}])" },
        { "webview_position", json::object(), R"({"x":0,"y":50})" },
        { "webview_size", json::object(), R"({"height":770,"width":1330})" },
        { "webview_position", tools, R"({"x":0,"y":0})" },
        { "webview_size", tools, R"({"height":600,"width":801})" },
        { "internal_toggle_devtools", json::object(), "null" },
        { "internal_toggle_devtools", tools, "null" },
        { "webview_size", { { "label", "nowhere" } }, "error: web view \"nowhere\" not found" },
        { "webview_position", { { "label", "nowhere" } }, "error: web view \"nowhere\" not found" },
        { "internal_toggle_devtools", { { "label", "nowhere" } }, "error: web view \"nowhere\" not found" },
        { "webview_size", { { "label", true } }, "error: invalid args `label` for command `webview_size`: invalid type: boolean `true`, expected a string" },
    });
    host.webView("tools").webViewState.reset();
    EXPECT_EQ(webView.invoke("webview_size", tools), "error: the web view's state is not available");
}

}
}
