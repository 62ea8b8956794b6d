// Commands with any arguments, as a page in the main window or a second one would send them, into
// the command tables of the real plugins: menus and their item trees, tray icons and their
// options, images made from pixels, the resources table they all share, and the window, web view,
// application, path and event commands. The plugins run on the unit tests' fake host, with no
// display.
//
// An input is a sequence of up to kMaxCalls calls separated by NUL bytes (which JSON text never
// holds). A call's first byte picks the plugin (its high bit the calling window), its second the
// command in that plugin's table (counting from 1, as a NUL byte ends the call), and the rest is
// the arguments: JSON text, or raw bytes when it is
// not JSON. Resource ids start at 1 for every input, so calls can name what earlier ones made.
//
// Every call is answered exactly once, with JSON or an error that says something; and once the
// calling pages are gone, so is everything they made: the shared table is empty and no tray icon
// is still shown.
#include "bridge/ipc/json_reader.h"
#include "fuzz_input.h"
#include "plugins/app/app_plugin.h"
#include "plugins/event/event_plugin.h"
#include "plugins/image/image_plugin.h"
#include "plugins/menu/menu_plugin.h"
#include "plugins/path/path_plugin.h"
#include "plugins/resources/resources_plugin.h"
#include "plugins/tray/tray_plugin.h"
#include "plugins/webview/webview_plugin.h"
#include "plugins/window/window_plugin.h"
#include "tests/unit/fake_status_area.h"
#include "tests/unit/plugin_test_host.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace quorvel;
using namespace quorvel::plugins;
using nlohmann::json;

constexpr std::size_t kMaxCalls = 16;

constexpr char kMenuAppended[] = "menu: an item put into a menu";
constexpr char kTrayShown[] = "tray: an icon shown";
constexpr char kTrayMenu[] = "tray: a menu given to an icon";
constexpr char kImageMade[] = "image: made from pixels";
constexpr char kNamedEarlier[] = "a call named a resource an earlier call made";
constexpr char kReleased[] = "resources released with their page";

// The plugins as the application registers them, each on its own fake host: menu, tray, image
// and resources over one table.
struct Plugins {
    Plugins()
    {
        for (auto* plugin : all())
            test::furnishDesk(plugin->fakeHost);
    }

    std::array<test::PluginUnderTest*, 9> all() { return { &menu, &tray, &image, &resources, &window, &webview, &app, &path, &event }; }

    std::shared_ptr<bridge::ResourceTable> table = std::make_shared<bridge::ResourceTable>(bridge::ResourceLimits { 64, std::size_t(8) << 20 });
    std::shared_ptr<std::vector<std::shared_ptr<test::ShownIcon>>> shownIcons = std::make_shared<std::vector<std::shared_ptr<test::ShownIcon>>>();
    menu::MenuPlugin menuPlugin { table };
    tray::TrayPlugin trayPlugin { table, std::make_unique<test::FakeStatusArea>(shownIcons) };
    image::ImagePlugin imagePlugin { table };
    resources::ResourcesPlugin resourcesPlugin { table };
    window::WindowPlugin windowPlugin;
    webview::WebViewPlugin webviewPlugin;
    app::AppPlugin appPlugin { app::AppInfo { "Quorvel", "0.1.0", "com.tamberlinlabs.quorvel.desktop", "0.1.0", "deb" } };
    path::PathPlugin pathPlugin { path::BaseDirectoryEnvironment {
        .variable = [](std::string_view name) -> std::optional<std::string> {
            if (name == "HOME")
                return "/home/user";
            if (name == "XDG_RUNTIME_DIR")
                return "/run/user/1000";
            return std::nullopt;
        },
        .readFile = [](std::string const&) -> std::optional<std::string> { return "XDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_DESKTOP_DIR=\"/d\"\n"; },
        .executableDirectory = "/usr/bin",
        .bundleIdentifier = "com.tamberlinlabs.quorvel.desktop",
    } };
    event::EventPlugin eventPlugin;
    test::PluginUnderTest menu { menuPlugin };
    test::PluginUnderTest tray { trayPlugin };
    test::PluginUnderTest image { imagePlugin };
    test::PluginUnderTest resources { resourcesPlugin };
    test::PluginUnderTest window { windowPlugin };
    test::PluginUnderTest webview { webviewPlugin };
    test::PluginUnderTest app { appPlugin };
    test::PluginUnderTest path { pathPlugin };
    test::PluginUnderTest event { eventPlugin };
};

constexpr std::array<std::string_view, 9> kPluginNames { "menu", "tray", "image", "resources", "window", "webview", "app", "path", "event" };

// The commands a call can pick from, per plugin, in table order. Reading an image file is left
// out: it would read whatever file of this machine an input names.
std::vector<std::vector<std::string>> const& commandNames()
{
    static auto const names = [] {
        Plugins plugins;
        std::vector<std::vector<std::string>> out;
        for (std::size_t i = 0; i < kPluginNames.size(); ++i) {
            bridge::CommandTable const& table = plugins.all()[i]->commands();
            auto commands = table.names();
            std::erase(commands, "from_path");
            out.push_back(std::move(commands));
        }
        return out;
    }();
    return names;
}

// A call as an input holds it.
std::string call(std::string_view plugin, std::string_view command, json const& arguments, bool fromTools = false)
{
    auto const pluginIndex = std::size_t(std::ranges::find(kPluginNames, plugin) - kPluginNames.begin());
    auto const& commands = commandNames().at(pluginIndex);
    auto const commandIndex = std::size_t(std::ranges::find(commands, command) - commands.begin());
    if (commandIndex == commands.size())
        std::abort();
    std::string out;
    out += char((pluginIndex + 1) | (fromTools ? 0x80 : 0));
    out += char(commandIndex + 1);
    return out + arguments.dump();
}

std::string_view stageOf(std::size_t plugin)
{
    static std::array<std::string, 9> const stages = [] {
        std::array<std::string, 9> out;
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = std::string(kPluginNames[i]) + ": a command succeeded";
        return out;
    }();
    return stages[plugin];
}

bool namesResource(json const& arguments, std::uint32_t made)
{
    if (!arguments.is_object())
        return false;
    auto const rid = arguments.find("rid");
    return rid != arguments.end() && rid->is_number_unsigned() && rid->get<std::uint64_t>() >= 1 && rid->get<std::uint64_t>() <= made;
}

}

std::vector<std::string> quorvel::fuzz::seeds()
{
    using fuzz::joinFields;
    json const rgba = json(bridge::Bytes(16, 200));
    return {
        // A menu with an item, a check item with an accelerator, a submenu and a separator, set
        // as the window's menu and popped up; then read back and changed.
        joinFields({ call("menu", "new", { { "kind", "Menu" }, { "options", json::object() } }),
            call("menu", "new", { { "kind", "MenuItem" }, { "options", { { "text", "Save" }, { "id", "save" }, { "accelerator", "Ctrl+S" } } } }),
            call("menu", "new", { { "kind", "Check" }, { "options", { { "text", "Bold" }, { "checked", true }, { "accelerator", "CmdOrCtrl+Shift+B" } } } }),
            call("menu", "new", { { "kind", "Submenu" }, { "options", { { "text", "More" }, { "items", { 2 } } } } }),
            call("menu", "new", { { "kind", "Predefined" }, { "options", { { "item", "Separator" } } } }),
            call("menu", "append", { { "rid", 1 }, { "kind", "Menu" }, { "items", { 3, 4 } } }),
            call("menu", "insert", { { "rid", 1 }, { "kind", "Menu" }, { "items", { 5 } }, { "position", 1 } }),
            call("menu", "set_as_window_menu", { { "rid", 1 }, { "kind", "Menu" }, { "window", nullptr } }),
            call("menu", "popup", { { "rid", 1 }, { "kind", "Menu" }, { "window", "main" }, { "at", { { "x", 10 }, { "y", 20.5 } } } }),
            call("menu", "items", { { "rid", 1 }, { "kind", "Menu" } }), call("menu", "set_checked", { { "rid", 3 }, { "checked", false } }),
            call("menu", "remove_at", { { "rid", 1 }, { "kind", "Menu" }, { "position", 0 } }),
            call("menu", "create_default", json::object()) }),
        // An image, an icon item that shows it, and a tray icon with the image, a menu and options.
        joinFields({ call("image", "new", { { "rgba", rgba }, { "width", 2 }, { "height", 2 } }),
            call("menu", "new", { { "kind", "Icon" }, { "options", { { "text", "Logo" }, { "icon", 1 } } } }),
            call("menu", "new", { { "kind", "Menu" }, { "options", { { "items", { 2 } } } } }),
            call("tray", "new", { { "options", { { "id", "main-tray" }, { "icon", 1 }, { "menu", json::array({ 3, "Menu" }) }, { "tooltip", "Quorvel" }, { "title", "Q" }, { "showMenuOnLeftClick", false }, { "iconAsTemplate", true } } } }),
            call("tray", "set_tooltip", { { "rid", 4 }, { "tooltip", "Unread: 3" } }), call("tray", "set_visible", { { "rid", 4 }, { "visible", false } }),
            call("tray", "set_menu", { { "rid", 4 }, { "menu", nullptr } }), call("tray", "get_by_id", { { "id", "main-tray" } }),
            call("image", "size", { { "rid", 1 } }), call("image", "rgba", { { "rid", 1 } }), call("resources", "close", { { "rid", 1 } }),
            call("tray", "remove_by_id", { { "id", "main-tray" } }) }),
        // An image whose pixels are fewer than its size says, and one from encoded bytes.
        joinFields({ call("image", "new", { { "rgba", json(bridge::Bytes(12, 1)) }, { "width", 2 }, { "height", 2 } }),
            call("image", "from_bytes", { { "bytes", json(bridge::Bytes { 0x89, 'P', 'N', 'G' }) } }) }),
        // Windows, web views and monitors, from the main window and the second one.
        joinFields({ call("window", "get_all_windows", json::object()), call("window", "current_monitor", { { "label", "tools" } }),
            call("window", "monitor_from_point", { { "x", 2000.5 }, { "y", 10 } }), call("window", "internal_toggle_maximize", { { "label", "tools" } }, true),
            call("window", "theme", { { "label", "closing" } }), call("webview", "webview_size", { { "label", "main" } }),
            call("webview", "webview_position", json::object(), true), call("webview", "get_all_webviews", json::object()) }),
        // The application, paths and events.
        joinFields({ call("app", "version", json::object()), call("app", "register_listener", { { "event", "exit-requested" }, { "handler", 3 } }),
            call("path", "resolve_directory", { { "directory", 9 }, { "path", "a/../b" } }), call("path", "join", { { "paths", json::array({ "/a", "b/", "../c" }) } }),
            call("path", "normalize", { { "path", "/a//b/./c/.." } }), call("path", "extname", { { "path", "x.tar.gz" } }),
            call("event", "listen", { { "event", "ready" }, { "target", { { "kind", "Window" }, { "label", "main" } } }, { "handler", 1 } }),
            call("event", "emit_to", { { "target", { { "kind", "AnyLabel" }, { "label", "tools" } } }, { "event", "ready" }, { "payload", { 1, 2 } } }),
            call("event", "unlisten", { { "event", "ready" }, { "eventId", 7 } }) }),
        // Near misses: arguments of the wrong type, an unknown kind, a rid of another kind.
        joinFields({ call("menu", "new", { { "kind", "Tree" }, { "options", json::object() } }), call("tray", "new", { { "options", { { "icon", "x" } } } }),
            call("menu", "append", { { "rid", "1" }, { "kind", "Menu" }, { "items", 1 } }), call("path", "join", { { "paths", "a" } }),
            call("image", "new", { { "rgba", "AAAA" }, { "width", -1 }, { "height", 1.5 } }) }),
    };
}

std::vector<char const*> quorvel::fuzz::stages()
{
    static std::vector<char const*> const all = [] {
        std::vector<char const*> out { quorvel::fuzz::kAccepted, quorvel::fuzz::kRefused, kMenuAppended, kTrayShown, kTrayMenu, kImageMade, kNamedEarlier, kReleased };
        for (std::size_t i = 0; i < kPluginNames.size(); ++i)
            out.push_back(stageOf(i).data());
        return out;
    }();
    return all;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const& names = commandNames();
    Plugins plugins;
    auto const calls = quorvel::fuzz::fields(data, size, kMaxCalls);
    std::uint32_t made = 0;
    for (auto const& text : calls) {
        if (text.size() < 2)
            continue;
        auto const pluginIndex = (std::size_t(std::uint8_t(text[0]) & 0x7f) + names.size() - 1) % names.size();
        auto const& commands = names[pluginIndex];
        auto const& command = commands[(std::size_t(std::uint8_t(text[1])) + commands.size() - 1) % commands.size()];
        bridge::WebViewIdentity caller = std::uint8_t(text[0]) & 0x80 ? bridge::WebViewIdentity { "tools", "tools" } : bridge::WebViewIdentity { "main", "main" };
        std::string_view const argumentText = std::string_view(text).substr(2);
        auto parsed = bridge::parseJson(argumentText);
        bool const named = parsed && namesResource(*parsed, made);
        bridge::InvokeBody body = parsed ? bridge::InvokeBody(std::move(*parsed)) : bridge::InvokeBody(bridge::Bytes(argumentText.begin(), argumentText.end()));

        auto const answer = plugins.all()[pluginIndex]->invoke(command, std::move(body), std::move(caller));
        if (answer.starts_with("error: ")) {
            if (answer.size() == 7)
                __builtin_trap();
            quorvel::fuzz::reached(quorvel::fuzz::kRefused);
            continue;
        }
        // "not found", "pending" or more or fewer answers than one.
        if (!json::accept(answer) && !answer.starts_with("bytes "))
            __builtin_trap();
        quorvel::fuzz::reached(quorvel::fuzz::kAccepted);
        quorvel::fuzz::reached(stageOf(pluginIndex));
        if (named)
            quorvel::fuzz::reached(kNamedEarlier);
        auto const answerJson = json::parse(answer, nullptr, false);
        if (pluginIndex == 0 && (command == "append" || command == "prepend" || command == "insert"))
            quorvel::fuzz::reached(kMenuAppended);
        if (pluginIndex == 1 && command == "set_menu")
            quorvel::fuzz::reached(kTrayMenu);
        if (pluginIndex == 2 && command == "new")
            quorvel::fuzz::reached(kImageMade);
        // A command that made something answers its id (menu nodes and tray icons with more).
        if (command == "new" || command == "from_bytes") {
            auto const id = answerJson.is_array() && !answerJson.empty() ? answerJson[0] : answerJson;
            if (!id.is_number_unsigned())
                __builtin_trap();
            made = std::max(made, id.get<std::uint32_t>());
        }
    }
    if (!plugins.shownIcons->empty())
        quorvel::fuzz::reached(kTrayShown);

    // The pages go: what they made goes with them.
    auto const released = plugins.table->releaseWebView("main") + plugins.table->releaseWebView("tools");
    if (plugins.table->size() != 0 || plugins.table->byteSize() != 0)
        __builtin_trap();
    if (std::ranges::any_of(*plugins.shownIcons, [](auto const& icon) { return icon->shown; }))
        __builtin_trap();
    if (released)
        quorvel::fuzz::reached(kReleased);
    return 0;
}
