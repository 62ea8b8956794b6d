/*
 * Drives the menu, image and resources plugins through their commands, with JSON going in and
 * answer text coming out. One resource table joins them: a number given out by one plugin can be
 * used, or closed, through another. The tests build menus by number, send valid and invalid
 * commands, and then look at the answers, the table's counts and what the fake host recorded for
 * its window. Most commands go through ask(), while tests about ownership call invoke() with an
 * explicit caller.
 */
#include "bridge/menu/menu_node.h"
#include "plugins/image/image_plugin.h"
#include "plugins/menu/menu_plugin.h"
#include "plugins/resources/resources_plugin.h"
#include "tests/unit/plugin_test_host.h"

#include <gtest/gtest.h>

namespace quorvel::plugins {
namespace {

using nlohmann::json;
using test::PluginUnderTest;

// The menu, image and resources plugins over one table, as the application registers them.
struct Menus {
    // Tests of the table's bounds pass their own limits; the others take the defaults.
    explicit Menus(bridge::ResourceLimits limits = {})
        : table(std::make_shared<bridge::ResourceTable>(limits))
        , menuPlugin(table)
        , imagePlugin(table)
        , resourcesPlugin(table)
        , menu(menuPlugin)
        , image(imagePlugin)
        , resources(resourcesPlugin)
    {
        // Each harness has a fake host of its own, so the window has to be added to both.
        menu.fakeHost.addWindow("main");
        image.fakeHost.addWindow("main");
    }

    // The resource id of a new node of `kind`, made by the page in "main".
    std::uint32_t make(std::string kind, json options = json::object())
    {
        // A successful `new` answers with an array whose first element is the resource id.
        auto answer = menu.invoke("new", json { { "kind", kind }, { "options", options } });
        // Parsing runs with exceptions off, so an answer such as `error: ...` becomes a discarded
        // value instead of throwing. The expectation then fails with that answer in its message,
        // and the caller gets 0.
        auto parsed = json::parse(answer, nullptr, false);
        EXPECT_TRUE(parsed.is_array()) << answer;
        return parsed.is_array() ? parsed[0].get<std::uint32_t>() : 0;
    }

    // Members are constructed in the order they are declared: the table before the plugins that
    // take it, and the plugins before the harnesses that wrap them. Reordering them would hand
    // over members that are not yet constructed.
    std::shared_ptr<bridge::ResourceTable> table;
    menu::MenuPlugin menuPlugin;
    image::ImagePlugin imagePlugin;
    resources::ResourcesPlugin resourcesPlugin;
    PluginUnderTest menu;
    PluginUnderTest image;
    PluginUnderTest resources;
};

// Sends a command as the harness's default caller and returns the raw answer, which is either JSON
// text or a line starting with `error: `.
std::string ask(PluginUnderTest& plugin, std::string command, json body)
{
    return plugin.invoke(std::move(command), std::move(body));
}

std::string notFound(std::uint32_t rid)
{
    return "error: resource id " + std::to_string(rid) + " not found";
}

TEST(MenuPlugin, NodesLiveInTheSharedTableAndGoWhenClosedOrWithTheirPage)
{
    Menus menus;
    auto const menu = menus.make("Menu");
    auto const item = menus.make("MenuItem", { { "text", "Save" }, { "id", "save" } });
    EXPECT_EQ(ask(menus.menu, "append", { { "rid", menu }, { "kind", "Menu" }, { "items", { item } } }), "null");
    // Each child is listed as its resource id, its own id and its kind.
    EXPECT_EQ(ask(menus.menu, "items", { { "rid", menu }, { "kind", "Menu" } }), json::array({ json::array({ item, "save", "MenuItem" }) }).dump());

    // Closed through the resources plugin, the item can no longer be reached by number, and it
    // leaves the menu that held it: nothing keeps what the table no longer counts.
    std::weak_ptr<bridge::MenuNode> const node = (*menus.table->get<bridge::MenuNodeResource>(item, "a menu item"))->node();
    // Closing goes through a different plugin from the one that made the item, and works because
    // both use the same table.
    EXPECT_EQ(ask(menus.resources, "close", { { "rid", item } }), "null");
    EXPECT_EQ(ask(menus.menu, "text", { { "rid", item }, { "kind", "MenuItem" } }), notFound(item));
    EXPECT_EQ(ask(menus.menu, "get", { { "rid", menu }, { "kind", "Menu" }, { "id", "save" } }), "null");
    EXPECT_EQ(ask(menus.menu, "items", { { "rid", menu }, { "kind", "Menu" } }), "[]");
    // The weak pointer shows that the node itself is destroyed, and not merely dropped from the
    // table and the menu.
    EXPECT_TRUE(node.expired());

    // A number of another kind of resource is not a menu.
    auto const image = ask(menus.image, "new", { { "rgba", bridge::Bytes(4, 255) }, { "width", 1 }, { "height", 1 } });
    // A null `kind` names no particular kind, so the answer is about the resource not being a menu
    // node at all.
    EXPECT_EQ(ask(menus.menu, "text", { { "rid", std::stoul(image) }, { "kind", nullptr } }),
        "error: resource id " + image + " is not a menu or menu item");

    // The page is replaced: what it made goes, and the numbers are never given out again.
    EXPECT_EQ(menus.table->releaseWebView("main"), 2u);
    EXPECT_EQ(ask(menus.menu, "items", { { "rid", menu }, { "kind", "Menu" } }), notFound(menu));
    // The image was the last resource made, so its number is the highest so far, and a new menu
    // has to go beyond it.
    EXPECT_GT(menus.make("Menu"), std::stoul(image));
}

TEST(MenuPlugin, IconsComeFromImageResourcesOrInlinePixels)
{
    Menus menus;
    // 2 by 2 pixels at four bytes each make the 16 bytes given.
    auto const image = ask(menus.image, "new", { { "rgba", bridge::Bytes(16, 200) }, { "width", 2 }, { "height", 2 } });
    auto const menu = menus.make("Menu");
    auto const item = menus.make("Icon", { { "text", "Open" }, { "icon", std::stoul(image) } });
    EXPECT_EQ(ask(menus.menu, "append", { { "rid", menu }, { "kind", "Menu" }, { "items", { item } } }), "null");
    // Setting the window menu makes the fake host record a snapshot, which is where the drawn icon
    // can be inspected.
    EXPECT_EQ(ask(menus.menu, "set_as_window_menu", { { "rid", menu }, { "window", "main" } }), "null");
    auto const& shown = menus.menu.fakeHost.windows[0]->menu;
    ASSERT_TRUE(shown);
    auto const& drawn = std::get<bridge::CustomMenuItem>(shown->items.at(0).value);
    ASSERT_TRUE(drawn.icon);
    EXPECT_EQ(drawn.icon->width, 2u);
    EXPECT_EQ(drawn.icon->rgba, bridge::Bytes(16, 200));

    // One pixel wider than an icon may be. The image plugin accepts it, so the refusal below comes
    // from the menu plugin.
    auto const big = ask(menus.image, "new", { { "rgba", bridge::Bytes(257 * 4, 1) }, { "width", 257 }, { "height", 1 } });
    // Covers resource ids first and inline pixels after them. A negative number is refused for its
    // form and is not looked up, so it does not answer `not found`. The final null removes the
    // icon and succeeds.
    struct Case {
        json icon;
        std::string answer;
    } const cases[] = {
        { json(menu), "error: resource id " + std::to_string(menu) + " is not an image" },
        { json(999999), notFound(999999) },
        { json(std::stoul(big)), "error: an icon is 1 to 256 pixels wide and high" },
        { json(-1), "error: an icon is an image resource id or an object with `width`, `height` and `rgba`" },
        { json { { "width", 1 }, { "height", 1 }, { "rgba", { 1, 2, 3 } } }, "error: an icon of 1 by 1 pixels has 4 RGBA bytes, not 3" },
        { json { { "width", 1 }, { "height", 1 }, { "rgba", { 1, 2, 3, 256 } } }, "error: the bytes of an icon are numbers from 0 to 255" },
        { nullptr, "null" },
    };
    for (auto const& test : cases)
        EXPECT_EQ(ask(menus.menu, "set_icon", { { "rid", item }, { "kind", "Icon" }, { "icon", test.icon } }), test.answer) << test.icon.dump();
}

TEST(MenuPlugin, HostileStructuresAreRefusedWithoutChangingAnything)
{
    Menus menus(bridge::ResourceLimits { .maxEntries = 20000 });
    auto const menu = menus.make("Menu");
    auto const submenu = menus.make("Submenu", json::object({ { "text", "File" } }));
    auto const item = menus.make("MenuItem", json::object({ { "text", "A" } }));
    ASSERT_EQ(ask(menus.menu, "append", { { "rid", menu }, { "kind", "Menu" }, { "items", { submenu } } }), "null");
    ASSERT_EQ(ask(menus.menu, "append", { { "rid", submenu }, { "kind", "Submenu" }, { "items", { item } } }), "null");

    // Repeats one item that already sits in the submenu. The expected answer is still the size
    // limit, so the count is judged before duplicates and existing parents.
    json tenThousand = json::array();
    for (int i = 0; i < 10000; ++i)
        tenThousand.push_back(item);
    // An empty `answer` accepts any error. The exact wording is compared only where a row gives
    // it.
    struct Case {
        char const* what;
        std::string command;
        json body;
        std::string answer;
    } const cases[] = {
        { "a submenu appended to itself", "append", { { "rid", submenu }, { "kind", "Submenu" }, { "items", { submenu } } }, "" },
        { "the menu appended inside itself", "append", { { "rid", submenu }, { "kind", "Submenu" }, { "items", { menu } } }, "" },
        { "an item already in another menu", "append", { { "rid", menu }, { "kind", "Menu" }, { "items", { item } } }, "" },
        { "10,000 items at once", "append", { { "rid", menu }, { "kind", "Menu" }, { "items", tenThousand } }, "error: a menu holds at most 1000 items" },
        { "an unknown number", "append", { { "rid", menu }, { "kind", "Menu" }, { "items", { 424242 } } }, notFound(424242) },
        { "a number that is not one", "append", { { "rid", menu }, { "kind", "Menu" }, { "items", { "1; drop" } } },
            "error: the items are a list of resource ids" },
        { "the wrong kind named", "items", { { "rid", menu }, { "kind", "Submenu" } },
            "error: resource id " + std::to_string(menu) + " is a Menu, not a Submenu" },
        { "an item as a container", "items", { { "rid", item }, { "kind", nullptr } },
            "error: resource id " + std::to_string(item) + " is not a menu or submenu" },
        { "past the end", "insert", { { "rid", menu }, { "kind", "Menu" }, { "items", json::array() }, { "position", 5 } }, "" },
        { "an unknown kind", "new", { { "kind", "Bomb" }, { "options", nullptr } },
            "error: unknown menu kind `Bomb`; expected Menu, Submenu, MenuItem, Check, Icon or Predefined" },
        { "a hostile accelerator", "set_accelerator", { { "rid", item }, { "kind", "MenuItem" }, { "accelerator", "Ctrl+Ctrl+\x01" } }, "" },
        { "an oversize label", "set_text", { { "rid", item }, { "kind", "MenuItem" }, { "text", std::string(5000, 'x') } }, "" },
    };
    // The state is recorded once, before the first row, and compared once after the last. A row
    // that changed anything would therefore show up at the end, though not by its name.
    auto const before = ask(menus.menu, "items", { { "rid", menu }, { "kind", "Menu" } });
    auto const entries = menus.table->size();
    auto const bytes = menus.table->byteSize();
    for (auto const& test : cases) {
        auto const answer = ask(menus.menu, test.command, test.body);
        if (test.answer.empty())
            EXPECT_TRUE(answer.starts_with("error: ")) << test.what << ": " << answer;
        else
            EXPECT_EQ(answer, test.answer) << test.what;
    }
    EXPECT_EQ(ask(menus.menu, "items", { { "rid", menu }, { "kind", "Menu" } }), before);
    // The submenu is looked at separately because the listing of the outer menu covers direct
    // children only.
    auto const inSubmenu = json::parse(ask(menus.menu, "items", { { "rid", submenu }, { "kind", "Submenu" } }));
    ASSERT_EQ(inSubmenu.size(), 1u);
    EXPECT_EQ(inSubmenu[0][0], item);
    EXPECT_EQ(ask(menus.menu, "text", { { "rid", item }, { "kind", "MenuItem" } }), "\"A\"");
    // Equal counts show that the refused `new` left no entry behind and that the oversize text was
    // not charged.
    EXPECT_EQ(menus.table->size(), entries);
    EXPECT_EQ(menus.table->byteSize(), bytes);
}

// Icons are the large part of a menu (a 256 by 256 icon holds 256 KiB): what an item holds after a
// change is counted like what it held when it was made, so the table's byte limit bounds menus too.
TEST(MenuPlugin, WhatAnItemGrowsToIsCountedAndClosingItGivesItBack)
{
    // 256 * 256 * 4 is 262144 bytes, the largest icon allowed.
    constexpr std::size_t kIcon = 256 * 256 * 4;
    // Room for 786432 bytes. The image and one copy take two thirds of that; a second copy would
    // fill the rest exactly, and the texts and ids already counted push it over.
    Menus menus(bridge::ResourceLimits { .maxEntries = 100, .maxBytes = 3 * kIcon });
    auto const image = std::stoul(ask(menus.image, "new", { { "rgba", bridge::Bytes(kIcon, 7) }, { "width", 256 }, { "height", 256 } }));
    auto const menu = menus.make("Menu");
    std::vector<std::uint32_t> items;
    for (int i = 0; i < 3; ++i)
        items.push_back(menus.make("Icon", { { "text", "i" + std::to_string(i) } }));
    ASSERT_EQ(ask(menus.menu, "append", { { "rid", menu }, { "kind", "Menu" }, { "items", items } }), "null");
    // The baseline for the sums below. It already includes the image, the menu and the three items
    // without icons.
    auto const empty = menus.table->byteSize();
    auto const setIcon = [&](std::uint32_t item, json icon) {
        return ask(menus.menu, "set_icon", { { "rid", item }, { "kind", "Icon" }, { "icon", icon } });
    };

    // The image and one icon copy fit; a second copy would take the table past its limit.
    EXPECT_EQ(setIcon(items[0], image), "null");
    EXPECT_EQ(menus.table->byteSize(), empty + kIcon);
    // A refused icon must not be charged, which the unchanged count after it confirms.
    EXPECT_EQ(setIcon(items[1], image), "error: open resources would hold more than " + std::to_string(3 * kIcon) + " bytes; close some first");
    EXPECT_EQ(menus.table->byteSize(), empty + kIcon);
    // Replacing an icon with one of the same size, or removing it, keeps the count true.
    EXPECT_EQ(setIcon(items[0], image), "null");
    EXPECT_EQ(menus.table->byteSize(), empty + kIcon);
    EXPECT_EQ(setIcon(items[0], nullptr), "null");
    EXPECT_EQ(menus.table->byteSize(), empty);
    // The same request was refused above and fits now that the first item has given its icon back.
    EXPECT_EQ(setIcon(items[1], image), "null");
    // Inline pixels count the same way.
    EXPECT_EQ(setIcon(items[2], { { "width", 2 }, { "height", 2 }, { "rgba", bridge::Bytes(16, 1) } }), "null");
    // One full icon on the second item, plus 2 * 2 * 4 = 16 bytes of inline pixels on the third.
    EXPECT_EQ(menus.table->byteSize(), empty + kIcon + 16);

    // A longer text is counted too.
    auto const withIcons = menus.table->byteSize();
    EXPECT_EQ(ask(menus.menu, "set_text", { { "rid", items[0] }, { "kind", "Icon" }, { "text", std::string(1000, 't') } }), "null");
    // The old text `i0` took 2 bytes, so 1000 new ones add 998.
    EXPECT_EQ(menus.table->byteSize(), withIcons + 1000 - 2);

    // Closing the item with the icon gives its bytes back, and the item leaves the menu, which
    // still shows the others.
    auto const closing = *menus.table->get<bridge::MenuNodeResource>(items[1], "a menu item");
    std::weak_ptr<bridge::MenuNode> const node = closing->node();
    // Both sizes are read before the close, since the difference between them is what the table
    // should show afterwards.
    auto const itemBytes = closing->byteSize();
    auto const total = menus.table->byteSize();
    // More than the bare pixels, because the item's text is counted along with its icon.
    EXPECT_GT(itemBytes, kIcon);
    EXPECT_EQ(ask(menus.resources, "close", { { "rid", items[1] } }), "null");
    EXPECT_EQ(menus.table->byteSize(), total - itemBytes);
    EXPECT_FALSE(node.expired()) << "still held here";
    auto const left = json::parse(ask(menus.menu, "items", { { "rid", menu }, { "kind", "Menu" } }));
    // The ASSERT stops the test before the elements are indexed. The two items left keep their
    // order around the gap.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0][0], items[0]);
    EXPECT_EQ(left[1][0], items[2]);
}

// A page closes only what it made; another page's menus and images stay, untouched.
TEST(MenuPlugin, APageClosesOnlyItsOwnResources)
{
    Menus menus;
    // The two callers used below agree in their first value, so ownership here turns on the
    // second.
    bridge::WebViewIdentity const other { "main", "other" };
    auto const mine = menus.make("Menu");
    auto const item = menus.make("MenuItem", { { "text", "Mine" } });
    ASSERT_EQ(ask(menus.menu, "append", { { "rid", mine }, { "kind", "Menu" }, { "items", { item } } }), "null");
    // Made through invoke() with the other identity, which makes that page the owner.
    auto const theirs = json::parse(menus.menu.invoke("new", json { { "kind", "Menu" }, { "options", json::object() } }, other))[0].get<std::uint32_t>();

    // The order of the rows matters: the owner's own close comes last, so `theirs` still exists
    // when the first row is refused. An unknown number answers `not found` whoever asks.
    struct Case {
        std::uint32_t rid;
        bridge::WebViewIdentity caller;
        std::string answer;
    } const cases[] = {
        { theirs, { "main", "main" }, "error: resource id " + std::to_string(theirs) + " belongs to another page" },
        { item, other, "error: resource id " + std::to_string(item) + " belongs to another page" },
        { mine, other, "error: resource id " + std::to_string(mine) + " belongs to another page" },
        { 424242, other, notFound(424242) },
        { theirs, other, "null" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(menus.resources.invoke("close", json { { "rid", c.rid } }, c.caller), c.answer) << c.rid << " by " << c.caller.webViewLabel;
    // The refused close left the item in its menu.
    auto const held = json::parse(ask(menus.menu, "items", { { "rid", mine }, { "kind", "Menu" } }));
    // A close that detached the item before checking its owner would leave this list empty.
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0][0], item);
}

TEST(MenuPlugin, AChosenItemReachesPagesAndACheckItemTurnsOver)
{
    Menus menus;
    auto const menu = menus.make("Menu");
    auto const check = menus.make("Check", { { "text", "Mute" }, { "id", "mute" }, { "checked", false } });
    auto const plain = menus.make("MenuItem", { { "text", "Call" }, { "id", "call" } });
    ASSERT_EQ(ask(menus.menu, "append", { { "rid", menu }, { "kind", "Menu" }, { "items", { check, plain } } }), "null");
    // With a null window the menu lands in `main`, the only window the fake host has.
    ASSERT_EQ(ask(menus.menu, "set_as_window_menu", { { "rid", menu }, { "window", nullptr } }), "null");
    auto& host = menus.menu.fakeHost;
    // Remembered so that a redraw caused by the choices can be told from the first drawing.
    auto const sets = host.windows[0]->menuSets;

    host.chooseMenuItem("main", "mute");
    host.chooseMenuItem("main", "call");
    // No window has this name. Pages are still told of the choice, but the check item must stay as
    // it is.
    host.chooseMenuItem("elsewhere", "mute");
    ASSERT_EQ(host.emitted.size(), 3u);
    // The first pair is written out to give the list its element type, and the braces after it
    // follow suit. Events are expected in the order the items were chosen.
    for (auto const& [event, id] : { std::pair { host.emitted[0], "mute" }, { host.emitted[1], "call" }, { host.emitted[2], "mute" } }) {
        EXPECT_EQ(event.name, "quorvel://menu-event");
        EXPECT_EQ(event.payloadJson, json({ { "id", id } }).dump());
    }
    // Only the choice in the window that shows the menu turns the item over, and the window is
    // drawn again with it.
    EXPECT_EQ(ask(menus.menu, "is_checked", { { "rid", check }, { "kind", "Check" } }), "true");
    EXPECT_GT(host.windows[0]->menuSets, sets);
    EXPECT_EQ(ask(menus.menu, "set_as_window_menu", { { "rid", menu }, { "window", "nowhere" } }), "error: window `nowhere` not found");
    // The position may be fractional, and an integer is accepted next to it.
    EXPECT_EQ(ask(menus.menu, "popup", { { "rid", menu }, { "kind", "Menu" }, { "window", nullptr }, { "at", { { "x", 10 }, { "y", 20.5 } } } }), "null");
    ASSERT_TRUE(host.windows[0]->popUpAt);
    EXPECT_EQ(host.windows[0]->popUpAt->y, 20.5);
    // A position must be an object, so a plain string is refused with a message showing the
    // expected shape.
    EXPECT_EQ(ask(menus.menu, "popup", { { "rid", menu }, { "kind", "Menu" }, { "window", nullptr }, { "at", "here" } }),
        "error: `at` is a position `{ \"x\": …, \"y\": … }` in logical pixels");
}


TEST(MenuPlugin, AChangeFromOutsideItsCommandsShowsInTheWindow)
{
    Menus menus;
    auto const menu = menus.make("Menu");
    auto const check = menus.make("Check", { { "text", "Mute" }, { "id", "mute" }, { "checked", false } });
    ASSERT_EQ(ask(menus.menu, "append", { { "rid", menu }, { "kind", "Menu" }, { "items", { check } } }), "null");
    ASSERT_EQ(ask(menus.menu, "set_as_window_menu", { { "rid", menu }, { "window", nullptr } }), "null");
    auto& window = *menus.menu.fakeHost.windows[0];
    // Taken after the menu was set, so the comparison below counts only what the change on the
    // node causes.
    auto const sets = window.menuSets;

    // As a tray's menu turns a check item over: on the node, not through a command.
    auto node = menus.table->get<bridge::MenuNodeResource>(check, "a menu item");
    ASSERT_TRUE(node);
    // Goes straight to the node. The window can learn of this only if the node itself reports the
    // change, as no command runs that could draw the menu again.
    ASSERT_TRUE((*node)->node()->setChecked(true));
    // One change leads to exactly one redraw.
    EXPECT_EQ(window.menuSets, sets + 1);
    ASSERT_TRUE(window.menu);
    // The window holds a new snapshot, so the checked state is read from what was drawn and not
    // from the node.
    auto const& shown = std::get<bridge::CustomMenuItem>(window.menu->items.at(0).value);
    EXPECT_EQ(shown.id, "mute");
    EXPECT_TRUE(shown.checked);
}

}
}
