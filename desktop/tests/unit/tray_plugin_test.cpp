/*
 * Drives the tray, menu, image and resources plugins through their commands and checks what
 * reaches a fake status area and the page. The plugins share one resource table, so a number given
 * out by one can be used with another. Tests send JSON, compare the answer as text, then look at
 * the state and changes recorded for the shown icon, or call its handlers to play the desktop's
 * part. The later tests work on menu nodes directly: their change notices, the dbusmenu layout
 * built from them, and the conversion of pixels and labels.
 */
#include "plugins/image/image_plugin.h"
#include "plugins/menu/menu_plugin.h"
#include "plugins/resources/resources_plugin.h"
#include "plugins/tray/dbus_menu_layout.h"
#include "plugins/tray/tray_plugin.h"
#include "tests/unit/fake_status_area.h"
#include "tests/unit/plugin_test_host.h"

#include <gtest/gtest.h>

namespace quorvel::plugins {
namespace {

using bridge::MenuNode;
using bridge::MenuNodeKind;
using nlohmann::json;
using test::FakeStatusArea;
using test::PluginUnderTest;
using test::ShownIcon;
using tray::TrayChange;

// The answer is text in both outcomes: JSON on success, such as null from a setter, or "error: "
// and the message on refusal. Tests can therefore compare either one with a plain string.
std::string ask(PluginUnderTest& plugin, std::string command, json body)
{
    return plugin.invoke(std::move(command), std::move(body));
}

// The tray, menu, image and resources plugins over one table, as the application registers them.
struct Trays {
    // Members are built in the order of their declaration, so the table and the icon list exist
    // before the plugins that take them, and each plugin before the wrapper made from it. Keep
    // that order when adding a member.
    Trays()
        : table(std::make_shared<bridge::ResourceTable>())
        , shownIcons(std::make_shared<std::vector<std::shared_ptr<ShownIcon>>>())
        , trayPlugin(table, std::make_unique<FakeStatusArea>(shownIcons))
        , menuPlugin(table)
        , imagePlugin(table)
        , resourcesPlugin(table)
        , tray(trayPlugin)
        , menu(menuPlugin)
        , image(imagePlugin)
        , resources(resourcesPlugin)
    {
        menu.fakeHost.addWindow("main");
    }

    // [rid, id] of a new icon with `options`.
    std::pair<std::uint32_t, std::string> make(json options = json::object())
    {
        // Parsing is told not to throw: an "error: ..." answer becomes a discarded value, which is
        // no array, and shows up as a failed expectation with 0 and an empty id returned.
        auto answer = json::parse(ask(tray, "new", { { "options", options } }), nullptr, false);
        EXPECT_TRUE(answer.is_array()) << answer;
        if (!answer.is_array())
            return { 0, "" };
        return { answer[0].template get<std::uint32_t>(), answer[1].template get<std::string>() };
    }

    // The number comes first in the answer, as it does for a tray icon. A refusal fails the test
    // and gives 0.
    std::uint32_t makeMenuNode(std::string kind, json options = json::object())
    {
        auto answer = json::parse(ask(menu, "new", { { "kind", kind }, { "options", options } }), nullptr, false);
        EXPECT_TRUE(answer.is_array()) << answer;
        return answer.is_array() ? answer[0].template get<std::uint32_t>() : 0;
    }

    // The result of the lookup is used without a test, so the number must belong to a menu node
    // that is still in the table.
    std::shared_ptr<MenuNode> node(std::uint32_t rid)
    {
        return (*table->get<bridge::MenuNodeResource>(rid, "a menu"))->node();
    }

    // The icon shown last; there must be at least one. The list holds pointers, so a reference
    // taken from here stays good when further icons are made.
    ShownIcon& last() { return *shownIcons->back(); }

    // Payloads of the events with this name, in the order they were sent. They are parsed so that
    // comparisons do not depend on the order of keys in the text.
    std::vector<json> events(std::string_view name)
    {
        std::vector<json> payloads;
        for (auto const& event : tray.fakeHost.emitted) {
            if (event.name == name)
                payloads.push_back(json::parse(event.payloadJson));
        }
        return payloads;
    }

    std::shared_ptr<bridge::ResourceTable> table;
    // Shared with the fake status area, which moves into the tray plugin; this second hold is how
    // the tests get at the icons.
    std::shared_ptr<std::vector<std::shared_ptr<ShownIcon>>> shownIcons;
    tray::TrayPlugin trayPlugin;
    menu::MenuPlugin menuPlugin;
    image::ImagePlugin imagePlugin;
    resources::ResourcesPlugin resourcesPlugin;
    PluginUnderTest tray;
    PluginUnderTest menu;
    PluginUnderTest image;
    PluginUnderTest resources;
};

// All bytes, alpha included, get the same value: rgba(2, 1, 7) holds 2 × 1 × 4 = 8 bytes of 7. A
// width or height of 0 gives an empty list.
json rgba(std::uint32_t width, std::uint32_t height, std::uint8_t value = 255)
{
    return { { "width", width }, { "height", height }, { "rgba", json(std::vector<int>(width * height * 4, value)) } };
}

TEST(TrayPlugin, NewShowsAnIconWithItsOptionsAndAnswersItsNumberAndId)
{
    Trays trays;
    auto const menu = trays.makeMenuNode("Menu");
    // The menu is given here as a pair of number and kind; other tests give the bare number, and
    // both are taken. The action entry does not make the call fail.
    auto const [rid, id] = trays.make({ { "id", "status" }, { "icon", rgba(2, 1, 7) }, { "menu", json::array({ menu, "Menu" }) },
        { "tooltip", "Two unread" }, { "title", "Quorvel" }, { "tempDirPath", "/tmp/icons" }, { "iconAsTemplate", true },
        { "showMenuOnLeftClick", false }, { "action", "ignored" } });
    EXPECT_EQ(id, "status");
    ASSERT_EQ(trays.shownIcons->size(), 1u);
    auto const& state = *trays.last().state;
    EXPECT_EQ(state.id, "status");
    ASSERT_TRUE(state.icon);
    EXPECT_EQ(state.icon->width, 2u);
    // Two pixels of four bytes, each byte 7 as passed to rgba().
    EXPECT_EQ(state.icon->rgba, std::vector<std::uint8_t>(8, 7));
    // Shared pointers compare by address, so this asks for the very node the menu plugin made and
    // not for an equal copy.
    EXPECT_EQ(state.menu, trays.node(menu));
    EXPECT_EQ(state.tooltip, "Two unread");
    EXPECT_EQ(state.title, "Quorvel");
    EXPECT_EQ(state.tempDirPath, "/tmp/icons");
    EXPECT_TRUE(state.iconAsTemplate);
    EXPECT_FALSE(state.showMenuOnLeftClick);
    EXPECT_TRUE(state.visible);
    EXPECT_EQ(ask(trays.tray, "get_by_id", { { "id", "status" } }), std::to_string(rid));

    // Without options: a fresh identifier, no icon, no menu, the menu on a left click.
    auto const [second, generated] = trays.make(nullptr);
    // The options were sent as null, which counts as giving none and not as a value of the wrong
    // type.
    EXPECT_NE(second, rid);
    EXPECT_FALSE(generated.empty());
    EXPECT_FALSE(trays.last().state->icon);
    EXPECT_FALSE(trays.last().state->menu);
    EXPECT_TRUE(trays.last().state->showMenuOnLeftClick);

    // An image resource serves as the icon.
    auto const image = ask(trays.image, "new", { { "rgba", bridge::Bytes(16, 9) }, { "width", 2 }, { "height", 2 } });
    auto const [third, unused] = trays.make({ { "icon", std::stoul(image) } });
    ASSERT_TRUE(trays.last().state->icon);
    EXPECT_EQ(trays.last().state->icon->height, 2u);
}

TEST(TrayPlugin, BadOptionsOfNewAreRefusedAndShowNothing)
{
    Trays trays;
    auto const item = trays.makeMenuNode("MenuItem", { { "text", "Open" } });
    // The image plugin takes this image, 300 × 1 pixels in 1200 bytes, but it is wider than the
    // 256 pixels of a tray icon. The size therefore has to be checked for image resources as well
    // as for inline icons.
    auto const image = std::stoul(ask(trays.image, "new", { { "rgba", bridge::Bytes(4 * 300, 1) }, { "width", 300 }, { "height", 1 } }));
    // One byte over the limit for a tooltip or title, the shortest text that must be refused.
    std::string const longText(tray::kMaxTrayTextBytes + 1, 'x');
    struct Case {
        json options;
        std::string error;
    };
    // Each case has a single fault, so the message tells which check refused it. Texts with a NUL
    // are built with an explicit length, because a literal alone would end at the NUL. The menu
    // number 4294967296 is 2^32, one more than 32 bits can hold; it must be refused and not wrap
    // round to 0.
    Case const cases[] = {
        { "text", "the tray icon options are an object" },
        { json::array(), "the tray icon options are an object" },
        { { { "id", 5 } }, "the option `id` must be a string" },
        { { { "id", "" } }, "a tray icon's id cannot be empty" },
        { { { "id", std::string(tray::kMaxTrayIdBytes + 1, 'i') } }, "a tray icon's id is at most 256 bytes long" },
        { { { "id", std::string("a\0b", 3) } }, "a tray icon's id cannot contain a NUL character" },
        { { { "tooltip", longText } }, "a tray icon's tooltip is at most 4096 bytes long" },
        { { { "title", std::string("\0", 1) } }, "a tray icon's title cannot contain a NUL character" },
        { { { "title", true } }, "the option `title` must be a string" },
        { { { "tempDirPath", "relative/dir" } }, "a tray icon's temporary directory path must be absolute" },
        { { { "tempDirPath", "/" + std::string(tray::kMaxTrayPathBytes, 'p') } }, "a tray icon's temporary directory path is at most 4096 bytes long" },
        { { { "iconAsTemplate", "yes" } }, "the option `iconAsTemplate` must be true or false" },
        { { { "showMenuOnLeftClick", 1 } }, "the option `showMenuOnLeftClick` must be true or false" },
        { { { "icon", rgba(0, 1) } }, "a tray icon is 1 to 256 pixels wide and high" },
        { { { "icon", rgba(257, 1) } }, "a tray icon is 1 to 256 pixels wide and high" },
        { { { "icon", image } }, "a tray icon is 1 to 256 pixels wide and high" },
        { { { "icon", { { "width", 1 }, { "height", 1 }, { "rgba", { 1, 2, 3 } } } } }, "an icon of 1 by 1 pixels has 4 RGBA bytes, not 3" },
        { { { "icon", { { "width", 1 }, { "height", 1 }, { "rgba", { 1, 2, 3, 256 } } } } }, "the bytes of an icon are numbers from 0 to 255" },
        { { { "icon", { { "width", -1 }, { "height", 1 }, { "rgba", json::array() } } } }, "an icon is an object with `width`, `height` and `rgba`" },
        { { { "icon", "icon.png" } }, "an icon is an image resource id or an object with `width`, `height` and `rgba`" },
        { { { "icon", 999 } }, "resource id 999 not found" },
        { { { "menu", item } }, "resource id " + std::to_string(item) + " is not a menu or submenu" },
        { { { "menu", image } }, "resource id " + std::to_string(image) + " is not a menu" },
        { { { "menu", "menu" } }, "a tray icon's menu is the resource id of a menu or submenu" },
        { { { "menu", json::array({ -1, "Menu" }) } }, "a tray icon's menu is the resource id of a menu or submenu" },
        { { { "menu", 4294967296 } }, "a tray icon's menu is the resource id of a menu or submenu" },
    };
    // The options are cut to 80 characters in the failure message, since some of them hold
    // thousands.
    for (auto const& c : cases)
        EXPECT_EQ(ask(trays.tray, "new", { { "options", c.options } }), "error: " + c.error) << c.options.dump().substr(0, 80);
    // Options are checked before the desktop is involved, so not one of the cases may have put an
    // icon in the list.
    EXPECT_TRUE(trays.shownIcons->empty());
    EXPECT_EQ(ask(trays.tray, "new", { { "options", 3 } }), "error: the tray icon options are an object");
}

TEST(TrayPlugin, IconsAreBoundedAndTheirIdsUnique)
{
    Trays trays;
    EXPECT_EQ(trays.make({ { "id", "one" } }).second, "one");
    EXPECT_EQ(ask(trays.tray, "new", { { "options", { { "id", "one" } } } }), "error: a tray icon with the id `one` exists already");
    // Counts from 1 because the icon called one is there already, and 15 more make the 16 allowed.
    // The refused duplicate takes up no place.
    for (std::size_t made = 1; made < tray::kMaxTrayIcons; ++made)
        trays.make();
    EXPECT_EQ(ask(trays.tray, "new", { { "options", json::object() } }), "error: at most 16 tray icons can exist at once");
    EXPECT_EQ(trays.shownIcons->size(), tray::kMaxTrayIcons);
    // Removing one makes room, and its id can be used again.
    EXPECT_EQ(ask(trays.tray, "remove_by_id", { { "id", "one" } }), "null");
    EXPECT_EQ(trays.make({ { "id", "one" } }).second, "one");
}

TEST(TrayPlugin, AnIconsPixelsAreCountedInTheResourceTable)
{
    Trays trays;
    auto const rid = trays.make().first;
    // Compared against what the table counts for an icon without pixels, so the checks do not
    // depend on what else it counts.
    auto const bare = trays.table->byteSize();
    // The pixels and their copy for the bus.
    EXPECT_EQ(ask(trays.tray, "set_icon", { { "rid", rid }, { "icon", rgba(16, 16) } }), "null");
    // 16 × 16 pixels of 4 bytes are 1024 bytes, and the copy makes it 2048.
    EXPECT_EQ(trays.table->byteSize(), bare + 16 * 16 * 4 * 2);
    EXPECT_EQ(ask(trays.tray, "set_icon", { { "rid", rid }, { "icon", rgba(8, 8) } }), "null");
    // The new icon's 512 bytes replace the 2048 of the old one instead of being added to them.
    EXPECT_EQ(trays.table->byteSize(), bare + 8 * 8 * 4 * 2);
    EXPECT_EQ(ask(trays.tray, "set_icon", { { "rid", rid }, { "icon", nullptr } }), "null");
    EXPECT_EQ(trays.table->byteSize(), bare);
    // A refused icon leaves the count as it was.
    EXPECT_EQ(ask(trays.tray, "set_icon", { { "rid", rid }, { "icon", rgba(300, 1) } }), "error: a tray icon is 1 to 256 pixels wide and high");
    EXPECT_EQ(trays.table->byteSize(), bare);
}

TEST(TrayPlugin, IconsGoFromTheDesktopWhenRemovedClosedOrReleasedWithTheirPage)
{
    Trays trays;
    auto const [removed, removedId] = trays.make({ { "id", "removed" } });
    // Each reference is taken right after its icon is made, because last() moves on with the next
    // one.
    auto& removedIcon = trays.last();
    auto const [closed, closedId] = trays.make({ { "id", "closed" } });
    auto& closedIcon = trays.last();
    auto const [released, releasedId] = trays.make({ { "id", "released" } });
    auto& releasedIcon = trays.last();

    EXPECT_EQ(ask(trays.tray, "remove_by_id", { { "id", "removed" } }), "null");
    EXPECT_FALSE(removedIcon.shown);
    EXPECT_EQ(ask(trays.tray, "get_by_id", { { "id", "removed" } }), "null");
    // The number is gone together with the id, so a page that still holds it gets an error and not
    // some other icon.
    EXPECT_EQ(ask(trays.tray, "set_title", { { "rid", removed }, { "title", "x" } }), "error: resource id " + std::to_string(removed) + " not found");
    EXPECT_EQ(ask(trays.tray, "remove_by_id", { { "id", "removed" } }), "error: tray icon `removed` not found");

    // This goes through the resources plugin, not a tray command. The icon has to leave the
    // desktop, and its id the tray plugin, because the resource itself is closed.
    EXPECT_EQ(ask(trays.resources, "close", { { "rid", closed } }), "null");
    EXPECT_FALSE(closedIcon.shown);
    EXPECT_EQ(ask(trays.tray, "get_by_id", { { "id", "closed" } }), "null");

    EXPECT_TRUE(releasedIcon.shown);
    // The answer is 1 because the other two icons have already left the table.
    EXPECT_EQ(trays.table->releaseWebView("main"), 1u);
    EXPECT_FALSE(releasedIcon.shown);
    EXPECT_EQ(ask(trays.tray, "get_by_id", { { "id", "released" } }), "null");
    (void)released;
}

TEST(TrayPlugin, SettersChangeTheStateAndTellTheShownIconWhatChanged)
{
    Trays trays;
    auto const [rid, id] = trays.make();
    auto& shown = trays.last();
    auto const menu = trays.makeMenuNode("Submenu", { { "text", "More" } });
    // What a command is sent, which changes the shown icon must hear about, and a test on the
    // state it leaves behind.
    struct Case {
        std::string command;
        json arguments;
        std::vector<TrayChange> changes;
        std::function<bool(tray::TrayIconState const&)> holds;
    };
    // The cases run in order on one icon, so a null clears what an earlier case has set: the title
    // becomes Chat and is then emptied. Setting or clearing the menu reports ItemIsMenu as well,
    // the same change that the left click setting reports. The template flag and the directory are
    // stored but reported as Unseen.
    std::vector<Case> const cases = {
        { "set_title", { { "title", "Chat" } }, { TrayChange::Title }, [](auto const& s) { return s.title == "Chat"; } },
        { "set_title", { { "title", nullptr } }, { TrayChange::Title }, [](auto const& s) { return s.title.empty(); } },
        { "set_tooltip", { { "tooltip", "3 new" } }, { TrayChange::Tooltip }, [](auto const& s) { return s.tooltip == "3 new"; } },
        { "set_visible", { { "visible", false } }, { TrayChange::Status }, [](auto const& s) { return !s.visible; } },
        { "set_icon", { { "icon", rgba(1, 1, 3) } }, { TrayChange::Icon }, [](auto const& s) { return s.icon && s.icon->rgba[0] == 3; } },
        { "set_icon", { { "icon", nullptr } }, { TrayChange::Icon }, [](auto const& s) { return !s.icon; } },
        { "set_menu", { { "menu", json::array({ menu, "Submenu" }) } }, { TrayChange::Menu, TrayChange::ItemIsMenu },
            [&](auto const& s) { return s.menu == trays.node(menu); } },
        { "set_menu", { { "menu", nullptr } }, { TrayChange::Menu, TrayChange::ItemIsMenu }, [](auto const& s) { return !s.menu; } },
        { "set_show_menu_on_left_click", { { "onLeft", false } }, { TrayChange::ItemIsMenu }, [](auto const& s) { return !s.showMenuOnLeftClick; } },
        { "set_icon_as_template", { { "asTemplate", true } }, { TrayChange::Unseen }, [](auto const& s) { return s.iconAsTemplate; } },
        { "set_temp_dir_path", { { "path", "/run/user/icons" } }, { TrayChange::Unseen }, [](auto const& s) { return s.tempDirPath == "/run/user/icons"; } },
        { "set_temp_dir_path", { { "path", nullptr } }, { TrayChange::Unseen }, [](auto const& s) { return !s.tempDirPath; } },
    };
    for (auto const& c : cases) {
        // Cleared for each case, so that the list holds exactly what this command caused, in
        // order.
        shown.changes.clear();
        auto arguments = c.arguments;
        // Added to a copy of the arguments, which keeps the table down to what differs between the
        // cases.
        arguments["rid"] = rid;
        EXPECT_EQ(ask(trays.tray, c.command, arguments), "null") << c.command;
        EXPECT_EQ(shown.changes, c.changes) << c.command << " " << c.arguments.dump();
        EXPECT_TRUE(c.holds(*shown.state)) << c.command << " " << c.arguments.dump();
    }
}

TEST(TrayPlugin, SettersRefuseHostileArgumentsAndChangeNothing)
{
    Trays trays;
    auto const [rid, id] = trays.make({ { "title", "Kept" } });
    auto& shown = trays.last();
    // A number that exists but belongs to neither a tray icon nor a menu. It gives other messages
    // than 424242, which is not in the table at all.
    auto const menuItem = trays.makeMenuNode("MenuItem");
    auto const other = std::to_string(menuItem);
    struct Case {
        std::string command;
        json arguments;
        std::string error;
    };
    Case const cases[] = {
        { "set_title", { { "rid", rid }, { "title", std::string(tray::kMaxTrayTextBytes + 1, 't') } }, "a tray icon's title is at most 4096 bytes long" },
        { "set_tooltip", { { "rid", rid }, { "tooltip", std::string("x\0y", 3) } }, "a tray icon's tooltip cannot contain a NUL character" },
        { "set_title", { { "rid", menuItem }, { "title", "x" } }, "resource id " + other + " is not a tray icon" },
        { "set_title", { { "rid", 424242 }, { "title", "x" } }, "resource id 424242 not found" },
        { "set_visible", { { "rid", rid }, { "visible", "no" } }, "invalid args `visible` for command `set_visible`: invalid type: string \"no\", expected a boolean" },
        { "set_visible", { { "rid", -1 }, { "visible", true } }, "invalid args `rid` for command `set_visible`: invalid value: integer `-1`, expected u32" },
        { "set_icon", { { "rid", rid }, { "icon", rgba(300, 1) } }, "a tray icon is 1 to 256 pixels wide and high" },
        { "set_menu", { { "rid", rid }, { "menu", menuItem } }, "resource id " + other + " is not a menu or submenu" },
        { "set_temp_dir_path", { { "rid", rid }, { "path", "icons" } }, "a tray icon's temporary directory path must be absolute" },
        { "get_by_id", { { "id", 3 } }, "invalid args `id` for command `get_by_id`: invalid type: integer `3`, expected a string" },
        { "remove_by_id", { { "id", "nobody" } }, "tray icon `nobody` not found" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(ask(trays.tray, c.command, c.arguments), "error: " + c.error) << c.command;
    // One look after the loop covers all cases, as nothing clears the list in between.
    EXPECT_TRUE(shown.changes.empty());
    EXPECT_EQ(shown.state->title, "Kept");
    EXPECT_TRUE(shown.shown);
}

TEST(TrayPlugin, ClicksAndChosenMenuItemsBecomeEvents)
{
    Trays trays;
    auto const menu = trays.makeMenuNode("Menu");
    auto const open = trays.makeMenuNode("MenuItem", { { "id", "open" }, { "text", "Open" } });
    auto const mute = trays.makeMenuNode("Check", { { "id", "mute" }, { "text", "Mute" } });
    // A custom item that is disabled from the start, to show that choosing it sends no event even
    // if the desktop reports it.
    auto const off = trays.makeMenuNode("MenuItem", { { "id", "off" }, { "enabled", false } });
    auto const quit = trays.makeMenuNode("Predefined", { { "id", "quit" }, { "item", "Quit" } });
    auto const copy = trays.makeMenuNode("Predefined", { { "id", "copy" }, { "item", "Copy" } });
    auto const more = trays.makeMenuNode("Submenu", { { "id", "more" } });
    EXPECT_EQ(ask(trays.menu, "append", { { "rid", menu }, { "kind", "Menu" }, { "items", { open, mute, off, quit, copy, more } } }), "null");
    // Quit has to reach this window on the tray plugin's host; performed records the predefined
    // actions it was asked for.
    auto& window = trays.tray.fakeHost.addWindow("main");
    auto const [rid, id] = trays.make({ { "id", "status" }, { "menu", menu } });
    auto& shown = trays.last();

    // The handlers are called as the desktop would call them. One click gives one event, with the
    // button state Up; the true in TrayScroll comes out as horizontal. Negative positions and
    // amounts keep their sign.
    shown.handlers.input(tray::TrayClick { tray::MouseButton::Left, 10, 20 });
    shown.handlers.input(tray::TrayClick { tray::MouseButton::Right, -5, 7 });
    shown.handlers.input(tray::TrayScroll { -120, true });
    EXPECT_EQ(trays.events(tray::kTrayIconEventName), (std::vector<json> {
        { { "id", "status" }, { "rid", rid }, { "type", "Click" }, { "button", "Left" }, { "buttonState", "Up" }, { "position", { { "x", 10 }, { "y", 20 } } } },
        { { "id", "status" }, { "rid", rid }, { "type", "Click" }, { "button", "Right" }, { "buttonState", "Up" }, { "position", { { "x", -5 }, { "y", 7 } } } },
        { { "id", "status" }, { "rid", rid }, { "type", "Scroll" }, { "delta", -120 }, { "orientation", "horizontal" } },
    }));

    // Custom items send the menu event, a check item turns over; disabled items, predefined items
    // and submenus send nothing. Quit acts on the window of the page that made the icon; Copy has
    // no text field to act on.
    for (auto const item : { open, mute, off, quit, copy, more, mute })
        shown.handlers.menuItemChosen(trays.node(item));
    // mute appears twice because it is chosen twice, in second place and again at the end.
    EXPECT_EQ(trays.events(tray::kMenuEventName), (std::vector<json> { { { "id", "open" } }, { { "id", "mute" } }, { { "id", "mute" } } }));
    // Exactly one action: Copy was chosen too but must not reach the window.
    EXPECT_EQ(window.performed, std::vector { bridge::PredefinedMenuItemKind::Quit });
    EXPECT_EQ(ask(trays.menu, "set_enabled", { { "rid", quit }, { "kind", "Predefined" }, { "enabled", false } }), "null");
    shown.handlers.menuItemChosen(trays.node(quit));
    EXPECT_EQ(window.performed.size(), 1u) << "a disabled predefined item does nothing";
    // The two choices above turned the check on and off again, so it is back at false; the third
    // choice below leaves it on.
    EXPECT_EQ(ask(trays.menu, "is_checked", { { "rid", mute }, { "kind", "Check" } }), "false");
    shown.handlers.menuItemChosen(trays.node(mute));
    EXPECT_EQ(ask(trays.menu, "is_checked", { { "rid", mute }, { "kind", "Check" } }), "true");

    // After the icon is gone, a late report from the desktop sends nothing.
    auto const handlers = shown.handlers;
    // The handlers were copied beforehand so that they can still be called once the icon is
    // removed, as by a desktop that reports late.
    EXPECT_EQ(ask(trays.tray, "remove_by_id", { { "id", "status" } }), "null");
    auto const before = trays.tray.fakeHost.emitted.size();
    handlers.input(tray::TrayClick {});
    EXPECT_EQ(trays.tray.fakeHost.emitted.size(), before);
}

TEST(TrayPlugin, ChangesToTheShownMenuReachTheDesktopAndOthersDoNot)
{
    Trays trays;
    auto const menu = trays.makeMenuNode("Menu");
    auto const sub = trays.makeMenuNode("Submenu", { { "text", "More" } });
    auto const item = trays.makeMenuNode("MenuItem", { { "text", "Open" } });
    auto const unrelated = trays.makeMenuNode("Menu");
    auto const [rid, id] = trays.make({ { "menu", menu } });
    auto& shown = trays.last();
    // Counts only the Menu changes so far. The cases compare the count before and after, so the
    // list is never cleared.
    auto menuChanges = [&] { return std::count(shown.changes.begin(), shown.changes.end(), TrayChange::Menu); };

    struct Case {
        std::string what;
        std::function<std::string()> change;
        long changes;
    };
    // The order matters, as each case builds on the ones before. The item can reach the shown menu
    // only once the submenu is attached, and it then gives one change although it sits two levels
    // down. After remove_at the item still exists and can be renamed, but it is no longer below
    // the shown menu, so that counts 0.
    std::vector<Case> const cases = {
        { "submenu appended", [&] { return ask(trays.menu, "append", { { "rid", menu }, { "kind", "Menu" }, { "items", { sub } } }); }, 1 },
        { "item appended to the submenu", [&] { return ask(trays.menu, "append", { { "rid", sub }, { "kind", "Submenu" }, { "items", { item } } }); }, 1 },
        { "item renamed", [&] { return ask(trays.menu, "set_text", { { "rid", item }, { "kind", "MenuItem" }, { "text", "Close" } }); }, 1 },
        { "item disabled", [&] { return ask(trays.menu, "set_enabled", { { "rid", item }, { "kind", nullptr }, { "enabled", false } }); }, 1 },
        { "another menu changed", [&] { return ask(trays.menu, "set_text", { { "rid", unrelated }, { "kind", "Menu" }, { "text", "x" } }); }, 0 },
        { "item removed", [&] { return ask(trays.menu, "remove_at", { { "rid", sub }, { "kind", "Submenu" }, { "position", 0 } }); }, 1 },
        { "removed item changed", [&] { return ask(trays.menu, "set_text", { { "rid", item }, { "kind", "MenuItem" }, { "text", "y" } }); }, 0 },
    };
    for (auto const& c : cases) {
        auto const before = menuChanges();
        auto const answer = c.change();
        // Searching from position 0 only looks at the start of the answer. Without this check, a
        // case that expects 0 changes would also pass if its command were refused.
        EXPECT_EQ(answer.rfind("error", 0), std::string::npos) << c.what << ": " << answer;
        EXPECT_EQ(menuChanges() - before, c.changes) << c.what;
    }
}

TEST(MenuNodeChanges, EveryChangeCountsInTheNodeAndItsAncestorsAndIsHeard)
{
    auto menu = std::make_shared<MenuNode>(MenuNodeKind::Menu, "menu");
    auto sub = std::make_shared<MenuNode>(MenuNodeKind::Submenu, "sub");
    auto check = std::make_shared<MenuNode>(MenuNodeKind::Check, "check");
    auto icon = std::make_shared<MenuNode>(MenuNodeKind::Icon, "icon");
    // Builds menu > sub > check and icon, so a change to a leaf has two ancestors to count in.
    ASSERT_TRUE(menu->append({ sub }));
    ASSERT_TRUE(sub->append({ check, icon }));
    std::vector<std::string> heard;
    // Registered on the class and not on one node, so it hears the changes of any node. It refers
    // to the local list and must be removed before that list goes.
    auto const handle = MenuNode::addChangeListener([&](MenuNode const& node) { heard.push_back(node.id()); });
    struct Case {
        std::string what;
        std::function<void()> change;
        std::string heardFrom;
    };
    // The cases run in order. A change to a node's own values is heard from that node, while
    // adding or removing a child is heard from the parent, sub. Inserting at 0 puts icon ahead of
    // check, so the last case takes out icon again and check stays in the tree for the steps
    // below.
    std::vector<Case> const cases = {
        { "text", [&] { ASSERT_TRUE(check->setText("Mute")); }, "check" },
        { "enabled", [&] { check->setEnabled(false); }, "check" },
        { "checked", [&] { ASSERT_TRUE(check->setChecked(true)); }, "check" },
        { "accelerator", [&] { ASSERT_TRUE(check->setAccelerator("Ctrl+M")); }, "check" },
        { "accelerator removed", [&] { ASSERT_TRUE(check->setAccelerator(std::nullopt)); }, "check" },
        { "icon", [&] { ASSERT_TRUE(icon->setIcon(WindowIcon { 1, 1, { 1, 2, 3, 4 } })); }, "icon" },
        { "removed", [&] { ASSERT_TRUE(sub->remove(*icon)); }, "sub" },
        { "inserted", [&] { ASSERT_TRUE(sub->insert({ icon }, 0)); }, "sub" },
        { "removed at", [&] { ASSERT_TRUE(sub->removeAt(0)); }, "sub" },
    };
    for (auto const& c : cases) {
        // Both revisions are read, because a change to a leaf must raise the count of its parent
        // and of the root.
        auto const before = std::tuple(menu->revision(), sub->revision());
        heard.clear();
        c.change();
        // Only growth is required, not a step of exactly one.
        EXPECT_GT(menu->revision(), std::get<0>(before)) << c.what;
        EXPECT_GT(sub->revision(), std::get<1>(before)) << c.what;
        // Exactly one notice per change: the ancestors count it but are not announced themselves.
        EXPECT_EQ(heard, std::vector<std::string> { c.heardFrom }) << c.what;
    }
    // A refused change changes nothing and is not heard.
    heard.clear();
    auto const revision = menu->revision();
    EXPECT_FALSE(check->setText(std::string(bridge::kMaxTextBytes + 1, 'x')));
    // Putting a submenu into itself would make a loop in the tree.
    EXPECT_FALSE(sub->insert({ sub }, 0));
    EXPECT_EQ(menu->revision(), revision);
    EXPECT_TRUE(heard.empty());
    MenuNode::removeChangeListener(handle);
    // The listener is gone by now, so a change that succeeds must leave the list empty.
    ASSERT_TRUE(check->setText("after"));
    EXPECT_TRUE(heard.empty());
}

// A menu of the kinds pages build, for the dbusmenu layout.
struct BuiltMenu {
    // Fills and links the nodes, which the member initializers have already made: root holds open,
    // mute, separator, more and quit, and more holds off. With the root that makes seven nodes, a
    // number the tests below count on.
    BuiltMenu()
    {
        // Covers the three rewrites of a label at once: &O marks a mnemonic, && stands for a plain
        // &, and the underscore is literal.
        EXPECT_TRUE(open->setText("&Open && Save_as"));
        EXPECT_TRUE(open->setAccelerator("CmdOrCtrl+Shift+O"));
        EXPECT_TRUE(mute->setText("Mute"));
        EXPECT_TRUE(mute->setChecked(true));
        EXPECT_TRUE(more->setText("More"));
        // This node gets no text, so the layout can be checked for an item with an empty label.
        off->setEnabled(false);
        separator->setPredefined(bridge::createPredefinedMenuItem(bridge::PredefinedMenuItemKind::Separator, "Quorvel", {}), "");
        quit->setPredefined(bridge::createPredefinedMenuItem(bridge::PredefinedMenuItemKind::Quit, "Quorvel", {}), "Quit Quorvel");
        EXPECT_TRUE(more->append({ off }));
        EXPECT_TRUE(root->append({ open, mute, separator, more, quit }));
    }

    std::shared_ptr<MenuNode> root = std::make_shared<MenuNode>(MenuNodeKind::Menu, "root");
    std::shared_ptr<MenuNode> open = std::make_shared<MenuNode>(MenuNodeKind::Normal, "open");
    std::shared_ptr<MenuNode> mute = std::make_shared<MenuNode>(MenuNodeKind::Check, "mute");
    std::shared_ptr<MenuNode> separator = std::make_shared<MenuNode>(MenuNodeKind::Predefined, "separator");
    std::shared_ptr<MenuNode> more = std::make_shared<MenuNode>(MenuNodeKind::Submenu, "more");
    std::shared_ptr<MenuNode> off = std::make_shared<MenuNode>(MenuNodeKind::Normal, "off");
    std::shared_ptr<MenuNode> quit = std::make_shared<MenuNode>(MenuNodeKind::Predefined, "quit");
};

using Properties = tray::DbusMenuProperties;

TEST(DbusMenuLayout, EachKindIsLaidOutWithItsProperties)
{
    BuiltMenu built;
    tray::DbusMenuLayout layout;
    // Parent 0 is the root, and a depth of -1 sets no limit.
    auto whole = layout.layout(built.root, 0, -1);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->id, 0);
    EXPECT_EQ(whole->properties, (Properties { { "children-display", std::string("submenu") } }));
    ASSERT_EQ(whole->children.size(), 5u);
    auto const& children = whole->children;
    // Only what differs from the default is listed: an enabled item has no enabled entry, and the
    // separator has nothing but its type. CmdOrCtrl+Shift+O becomes Control, Shift and a
    // lower-case o. In the label, &O turns into _O, && into & and the literal underscore into two.
    Properties const expected[] = {
        { { "label", std::string("_Open & Save__as") }, { "shortcut", std::vector<std::vector<std::string>> { { "Control", "Shift", "o" } } } },
        { { "label", std::string("Mute") }, { "toggle-type", std::string("checkmark") }, { "toggle-state", std::int32_t(1) } },
        { { "type", std::string("separator") } },
        { { "label", std::string("More") }, { "children-display", std::string("submenu") } },
        { { "label", std::string("Quit Quorvel") } },
    };
    for (std::size_t at = 0; at < children.size(); ++at)
        EXPECT_EQ(children[at].properties, expected[at]) << at;
    ASSERT_EQ(children[3].children.size(), 1u);
    // The empty label is still sent, and enabled appears because it is false here.
    EXPECT_EQ(children[3].children[0].properties, (Properties { { "label", std::string("") }, { "enabled", false } }));

    // Numbers are distinct, and lead back to their nodes.
    std::set<std::int32_t> ids { 0 };
    for (auto const& child : children)
        ids.insert(child.id);
    ids.insert(children[3].children[0].id);
    // 0 for the root, five children and one grandchild; a number used twice would make the set
    // smaller than 7.
    EXPECT_EQ(ids.size(), 7u);
    EXPECT_EQ(layout.node(built.root, children[1].id), built.mute);
    EXPECT_EQ(layout.node(built.root, children[3].children[0].id), built.off);
    // A number that was not given out leads to no node, which a caller has to expect from a
    // desktop with an old layout.
    EXPECT_EQ(layout.node(built.root, 999), nullptr);
}

TEST(DbusMenuLayout, PredefinedItemsThatActOnTheApplicationOrItsWindowCanBeChosen)
{
    using enum bridge::PredefinedMenuItemKind;
    // Items that act on a text field, such as Copy or Undo, are not choosable, because a tray menu
    // has no field to act on.
    struct Case {
        bridge::PredefinedMenuItemKind kind;
        bool choosable;
    } const cases[] = {
        { Quit, true }, { About, true }, { Hide, true }, { ShowAll, true }, { CloseWindow, true }, { Minimize, true },
        { Maximize, true }, { FullScreen, true }, { BringAllToFront, true },
        { Copy, false }, { Cut, false }, { Paste, false }, { SelectAll, false }, { Undo, false }, { Redo, false },
        { HideOthers, false }, { Services, false },
    };
    for (auto const& c : cases) {
        MenuNode node(MenuNodeKind::Predefined, "item");
        node.setPredefined(bridge::createPredefinedMenuItem(c.kind, "Quorvel", {}), "Item");
        auto const properties = tray::dbusMenuProperties(node);
        // Being choosable shows in the absence of an entry: enabled is left out when it holds.
        EXPECT_EQ(!properties.contains("enabled"), c.choosable) << int(c.kind);
        // Both answers have to agree, or the menu would offer an item that does nothing when it is
        // chosen.
        EXPECT_EQ(tray::actsFromTray(c.kind), c.choosable) << int(c.kind);
        // A page's own disabling wins.
        node.setEnabled(false);
        // For a choosable kind, this is the point where the entry first appears.
        EXPECT_EQ(tray::dbusMenuProperties(node).at("enabled"), tray::DbusMenuValue(false)) << int(c.kind);
    }
}

TEST(DbusMenuLayout, PartsDepthsAndPropertyNamesAreHonouredAndNumbersKept)
{
    BuiltMenu built;
    tray::DbusMenuLayout layout;
    auto whole = *layout.layout(built.root, 0, -1);
    // The numbers are noted before any change, to compare with the layouts made later.
    auto const moreId = whole.children[3].id;
    auto const muteId = whole.children[1].id;

    struct Case {
        std::int32_t parent;
        std::int32_t depth;
        std::vector<std::string> names;
        std::size_t children;
        std::size_t grandchildren;
        std::size_t propertiesOfFirstChild;
    };
    // Depth 0 gives the node alone, depth 1 its five children without theirs, and -1 the whole
    // tree, where off is the one grandchild. An empty list of names asks for all properties: open
    // then has label and shortcut, 2 in all; asking for label leaves 1, and an unknown name leaves
    // 0. Starting at more, the first child is off, with label and enabled.
    Case const cases[] = {
        { 0, 0, {}, 0, 0, 0 },
        { 0, 1, {}, 5, 0, 2 },
        { 0, -1, { "label" }, 5, 1, 1 },
        { 0, -1, { "nothing-such" }, 5, 1, 0 },
        { moreId, -1, {}, 1, 0, 2 },
    };
    for (auto const& c : cases) {
        auto part = layout.layout(built.root, c.parent, c.depth, c.names);
        ASSERT_TRUE(part) << c.parent << " " << c.depth;
        EXPECT_EQ(part->id, c.parent);
        EXPECT_EQ(part->children.size(), c.children) << c.parent << " " << c.depth;
        std::size_t grandchildren = 0;
        for (auto const& child : part->children)
            grandchildren += child.children.size();
        EXPECT_EQ(grandchildren, c.grandchildren) << c.parent << " " << c.depth;
        // At depth 0 there is no first child to look at.
        if (!part->children.empty()) {
            EXPECT_EQ(part->children[0].properties.size(), c.propertiesOfFirstChild) << c.parent << " " << c.depth;
        }
    }
    // A parent number that leads to no node gives no layout, not an empty one.
    EXPECT_FALSE(layout.layout(built.root, 12345, -1));
    tray::DbusMenuLayout empty;
    // Without a menu only number 0 is known; it answers with an entry that has no children.
    EXPECT_FALSE(empty.layout(nullptr, 1, -1));
    EXPECT_EQ(empty.layout(nullptr, 0, -1)->children.size(), 0u);

    // Changes keep the numbers of the nodes that stay; a node taken out loses its number and
    // cannot be reached by it, even when put back.
    ASSERT_TRUE(built.mute->setText("Unmute"));
    ASSERT_TRUE(built.root->remove(*built.open));
    auto after = *layout.layout(built.root, 0, -1);
    // With open gone, mute moves from place 1 to 0 and more from 3 to 2, but their numbers stay.
    // Numbers follow the node and not its place.
    EXPECT_EQ(after.children[0].id, muteId);
    EXPECT_EQ(after.children[2].id, moreId);
    // The number is the same, but the properties are read afresh, so the new text shows.
    EXPECT_EQ(std::get<std::string>(after.children[0].properties.at("label")), "Unmute");
    auto const openId = whole.children[0].id;
    EXPECT_EQ(layout.node(built.root, openId), nullptr);
    ASSERT_TRUE(built.root->prepend({ built.open }));
    auto again = *layout.layout(built.root, 0, -1);
    // The same node gets a new number on its return, so a late click that names the old number
    // cannot reach it.
    EXPECT_NE(again.children[0].id, openId);
    EXPECT_EQ(layout.node(built.root, again.children[0].id), built.open);

    auto const grouped = layout.properties(built.root, { muteId, moreId, 4242 }, { "label" });
    // Three numbers are asked for and two come back: 4242 belongs to no node and is left out
    // without failing the rest.
    ASSERT_EQ(grouped.size(), 2u);
    EXPECT_EQ(grouped[0], (std::pair<std::int32_t, Properties> { muteId, { { "label", std::string("Unmute") } } }));
    // An empty list of numbers asks for all seven nodes, the root among them.
    EXPECT_EQ(layout.properties(built.root, {}, {}).size(), 7u);
}

TEST(DbusMenuLayout, HugeMenusAreCutAtTheEntryLimit)
{
    auto root = std::make_shared<MenuNode>(MenuNodeKind::Menu, "root");
    // Counts across all submenus, which gives each item an id of its own.
    std::size_t made = 0;
    // Each submenu brings kMaxItemsPerMenu entries, itself and one item fewer than that limit.
    // Eleven of them must add up to more than kMaxLayoutEntries for the cut to be reached, so look
    // at this number when either limit changes.
    for (int submenu = 0; submenu < 11; ++submenu) {
        auto sub = std::make_shared<MenuNode>(MenuNodeKind::Submenu, "s" + std::to_string(submenu));
        std::vector<std::shared_ptr<MenuNode>> items;
        for (std::size_t item = 0; item < bridge::kMaxItemsPerMenu - 1; ++item)
            items.push_back(std::make_shared<MenuNode>(MenuNodeKind::Normal, "i" + std::to_string(made++)));
        ASSERT_TRUE(sub->append(items));
        ASSERT_TRUE(root->append({ sub }));
    }
    tray::DbusMenuLayout layout;
    auto whole = layout.layout(root, 0, -1);
    ASSERT_TRUE(whole);
    std::size_t entries = 0;
    // A submenu counts as one entry besides its items, while the root is not counted.
    for (auto const& sub : whole->children)
        entries += 1 + sub.children.size();
    EXPECT_EQ(entries, tray::kMaxLayoutEntries);
}

TEST(TrayPixels, RgbaBecomesArgbInNetworkOrderAndLabelsGetDbusMenuMnemonics)
{
    // In each pixel alpha moves from the last place to the first: 1, 2, 3, 4 becomes 4, 1, 2, 3.
    // All eight values differ, so a swapped channel or pixel would show.
    EXPECT_EQ(tray::networkOrderArgb(WindowIcon { 2, 1, { 1, 2, 3, 4, 250, 251, 252, 253 } }),
        (std::vector<std::uint8_t> { 4, 1, 2, 3, 253, 250, 251, 252 }));
    struct Case {
        std::string text;
        std::string label;
    };
    // Read from the left, two & give a plain one and a single & marks the character after it, so
    // &&&x becomes & followed by _x. A single & at the end has nothing to mark and is dropped. A
    // literal underscore is doubled, since one alone would be read as a mnemonic. Characters of
    // several bytes pass through unchanged.
    Case const cases[] = {
        { "", "" }, { "Plain", "Plain" }, { "&File", "_File" }, { "Save && Quit", "Save & Quit" }, { "snake_case", "snake__case" },
        { "End&", "End" }, { "&&&x", "&_x" }, { "Ünï&cödé", "Ünï_cödé" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(tray::dbusMenuLabel(c.text), c.label) << c.text;
}

}
}
