/*
 * Checks the accelerator parser and the menu tree without any window or plugin. Accelerator text
 * is parsed into a MenuShortcut, and what was parsed is written out and parsed again. The tree
 * tests build nodes with item(), change them, and compare the order of the children through ids().
 * Refused changes are checked twice, for the exact message and for a tree left as it was. The last
 * tests cover lookup by id, the snapshot taken for drawing, and the limits on what a node accepts.
 */
#include "bridge/menu/accelerator.h"
#include "bridge/menu/menu_node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::bridge {
namespace {

using enum ShortcutModifier;

TEST(AcceleratorTest, ReadsModifiersAndKeysAndSaysWhatItCannotRead)
{
    // Each row sets either a shortcut or an error, and the loop branches on the error. Modifier
    // and key names are read without regard to case, aliases collapse to one name (`return` to
    // `Enter`, `Esc` to `Escape`), and a single letter is stored in lower case.
    struct Case {
        char const* text;
        std::optional<MenuShortcut> shortcut;
        char const* error;
    } const cases[] = {
        { "CmdOrCtrl+S", MenuShortcut::create({ Command }, 's'), nullptr },
        { "commandorcontrol+shift+z", MenuShortcut::create({ Command, Shift }, 'z'), nullptr },
        { "Ctrl+Alt+Delete", MenuShortcut::create({ Control, Option }, std::string("Delete")), nullptr },
        { "Super+Q", MenuShortcut::create({ Meta }, 'q'), nullptr },
        { "Alt+F4", MenuShortcut::create({ Option }, std::string("F4")), nullptr },
        { "F24", MenuShortcut::create({}, std::string("F24")), nullptr },
        { "Ctrl+Plus", MenuShortcut::create({ Control }, '+'), nullptr },
        { "Ctrl+=", MenuShortcut::create({ Control }, '='), nullptr },
        { "Shift+return", MenuShortcut::create({ Shift }, std::string("Enter")), nullptr },
        { "Esc", MenuShortcut::create({}, std::string("Escape")), nullptr },
        { "Option+pageup", MenuShortcut::create({ Option }, std::string("PageUp")), nullptr },
        { "", std::nullopt, "an empty accelerator has no key" },
        { "Ctrl+Shift", std::nullopt, "accelerator `Ctrl+Shift` has no key" },
        { "Ctrl++", std::nullopt, "accelerator `Ctrl++` has an empty part; write the plus key as Plus" },
        { "Ctrl+A+B", std::nullopt, "accelerator `Ctrl+A+B` has more than one key, or a modifier after its key" },
        { "A+Ctrl", std::nullopt, "accelerator `A+Ctrl` has more than one key, or a modifier after its key" },
        { "Hyper+A", std::nullopt, "accelerator `Hyper+A` has an unknown key `Hyper`" },
        { "Ctrl+F25", std::nullopt, "accelerator `Ctrl+F25` has an unknown key `F25`" },
        { "Ctrl+F0", std::nullopt, "accelerator `Ctrl+F0` has an unknown key `F0`" },
        { "Ctrl+é", std::nullopt, "accelerator `Ctrl+é` has an unknown key `é`" },
        { "Ctrl+ ", std::nullopt, "accelerator `Ctrl+ ` has an unknown key ` `" },
        { "Ctrl+<script>", std::nullopt, "accelerator `Ctrl+<script>` has an unknown key `<script>`" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.text);
        auto parsed = bridge::parseAccelerator(test.text);
        // The ASSERT checks come first because the value or the error may be read only when it is
        // the one present. A failed ASSERT also leaves the whole test, so later rows do not run.
        if (test.error) {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error().message, test.error);
        } else {
            ASSERT_TRUE(parsed) << parsed.error().message;
            EXPECT_EQ(*parsed, *test.shortcut);
            // What is written back reads as the same shortcut.
            EXPECT_EQ(bridge::parseAccelerator(bridge::acceleratorText(*parsed)), *parsed);
        }
    }
    // 20 + 1 + 50 makes 71 characters, over the limit of 64. The length is judged before the
    // parts, since this text would otherwise be refused for an unknown key, and the message does
    // not echo the long input.
    auto const longText = std::string(20, 'A') + "+" + std::string(50, 'B');
    EXPECT_EQ(bridge::parseAccelerator(longText).error().message, "an accelerator is at most 64 characters long");
    // The explicit lengths carry the NUL into both strings: 6 characters for the input and 43 for
    // the message, which contains the NUL twice. Without them each string would end at its first
    // NUL.
    EXPECT_EQ(bridge::parseAccelerator(std::string("Ctrl+\0", 6)).error().message, std::string("accelerator `Ctrl+\0` has an unknown key `\0`", 43));
}

// Builds a detached node. It is shared because a menu and the test hold the same node, which lets
// a test look at a node's parent after handing it over.
std::shared_ptr<MenuNode> item(std::string id, MenuNodeKind kind = MenuNodeKind::Normal)
{
    return std::make_shared<MenuNode>(kind, std::move(id));
}

// Joins the ids of the direct children with commas, in menu order. The contents of a submenu do
// not show, and an empty menu gives an empty string.
std::string ids(MenuNode const& menu)
{
    std::string list;
    for (auto const& child : menu.children())
        list += (list.empty() ? "" : ",") + child->id();
    return list;
}

TEST(MenuNodeTest, InsertsAtEveryPositionAndRefusesPastTheEnd)
{
    // `after` is the expected order whether or not the insert succeeds. Position 3 equals the
    // number of items and is still allowed, as an append; position 4 is the first one refused.
    struct Case {
        std::size_t position;
        char const* after;
        char const* error;
    } const cases[] = {
        { 0, "x,y,a,b,c", nullptr },
        { 1, "a,x,y,b,c", nullptr },
        { 2, "a,b,x,y,c", nullptr },
        { 3, "a,b,c,x,y", nullptr },
        { 4, "a,b,c", "position 4 is past the end of menu `m`, which holds 3 items" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.position);
        // Every row starts from a new menu, so one insert cannot shift the positions of the next.
        auto menu = item("m", MenuNodeKind::Menu);
        ASSERT_TRUE(menu->append({ item("a"), item("b"), item("c") }));
        // The two nodes go in as a block that keeps its own order: position 1 of a,b,c gives
        // a,x,y,b,c.
        auto inserted = menu->insert({ item("x"), item("y") }, test.position);
        if (test.error) {
            ASSERT_FALSE(inserted);
            EXPECT_EQ(inserted.error().message, test.error);
        } else {
            EXPECT_TRUE(inserted);
        }
        EXPECT_EQ(ids(*menu), test.after);
    }
    auto menu = item("m", MenuNodeKind::Menu);
    ASSERT_TRUE(menu->append({ item("b") }));
    ASSERT_TRUE(menu->prepend({ item("a") }));
    ASSERT_TRUE(menu->append({ item("c") }));
    EXPECT_EQ(ids(*menu), "a,b,c");
}

TEST(MenuNodeTest, RemovesByItemAndByPosition)
{
    auto menu = item("m", MenuNodeKind::Menu);
    // `stranger` is never put into a menu, so its removal must fail just as a second removal of
    // `b` does.
    auto a = item("a"), b = item("b"), c = item("c"), stranger = item("s");
    ASSERT_TRUE(menu->append({ a, b, c }));

    auto removed = menu->remove(*b);
    ASSERT_TRUE(removed);
    // Removal hands back the very node that was added, already without a parent.
    EXPECT_EQ(removed->get(), b.get());
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(ids(*menu), "a,c");
    EXPECT_EQ(menu->remove(*b).error().message, "menu item `b` is not in menu `m`");
    EXPECT_EQ(menu->remove(*stranger).error().message, "menu item `s` is not in menu `m`");

    // With `b` gone, `c` has moved up from index 2 to index 1.
    auto last = menu->removeAt(1);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->get(), c.get());
    // An index past the end is not an error here: the call succeeds and yields a null node.
    // Callers have to check both the result and the pointer.
    auto beyond = menu->removeAt(5);
    ASSERT_TRUE(beyond);
    EXPECT_EQ(*beyond, nullptr);
    EXPECT_EQ(ids(*menu), "a");
    // A removed item can go into another menu.
    auto other = item("o", MenuNodeKind::Submenu);
    EXPECT_TRUE(other->append({ b, c }));
    EXPECT_EQ(b->parent(), other.get());
    // Items are not menus.
    EXPECT_EQ(a->append({ item("z") }).error().message, "menu item `a` is not a menu or submenu");
    // The kind of the node is judged before the index, so an item gives an error where an empty
    // position in a menu would give null.
    EXPECT_EQ(a->removeAt(0).error().message, "menu item `a` is not a menu or submenu");
}

// A refused append has to be all or nothing: nodes given alongside the offending one must stay
// without a parent, or they could not be added anywhere else afterwards.
TEST(MenuNodeTest, RefusesItemsInTwoMenusCyclesMenusInsideMenusAndOversizeMenusWithoutChangingAnything)
{
    auto menu = item("m", MenuNodeKind::Menu);
    auto other = item("o", MenuNodeKind::Menu);
    auto sub = item("sub", MenuNodeKind::Submenu);
    auto inner = item("inner", MenuNodeKind::Submenu);
    auto shared = item("shared");
    // The starting tree is m holding sub and shared, with inner inside sub. The rows below rely on
    // these parents.
    ASSERT_TRUE(menu->append({ sub, shared }));
    ASSERT_TRUE(sub->append({ inner }));

    // The row that puts `sub` into itself is answered by the check for an existing parent, because
    // `sub` still sits in `m`. The cycle check itself is reached further down, once `sub` has been
    // taken out.
    struct Case {
        char const* name;
        std::shared_ptr<MenuNode> target;
        std::vector<std::shared_ptr<MenuNode>> items;
        char const* error;
    } const cases[] = {
        { "moved between menus", other, { item("fresh"), shared }, "menu item `shared` is already in menu `m`; remove it from there first" },
        { "a submenu into itself", sub, { sub }, "menu `sub` is already in menu `m`; remove it from there first" },
        { "a menu into a menu", other, { menu }, "menu `m` cannot be put inside another menu; use a submenu" },
        { "a nonexistent item", other, { nullptr }, "a menu item to add does not exist" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        auto before = ids(*test.target);
        auto added = test.target->append(test.items);
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error().message, test.error);
        EXPECT_EQ(ids(*test.target), before);
        for (auto const& given : test.items) {
            // Only a newly made node such as `fresh` can reveal a half-finished append. `shared`
            // and `sub` rightly keep the parent from the setup, and the last row gives a null
            // pointer.
            if (given && given != shared && given != sub && given != menu) {
                EXPECT_EQ(given->parent(), nullptr);
            }
        }
    }

    // The same node twice in one list has no parent yet, so the parent check alone would not catch
    // it. It must still be detached after the refusal.
    auto twice = item("t");
    EXPECT_EQ(other->append({ twice, twice }).error().message, "menu item `t` is given twice");
    EXPECT_EQ(twice->parent(), nullptr);

    // A submenu taken out and put below its own descendant would be a cycle.
    ASSERT_TRUE(menu->remove(*sub));
    // `inner` is still inside `sub`, so accepting this would make each the ancestor of the other.
    EXPECT_EQ(inner->append({ sub }).error().message, "menu `sub` cannot be put inside itself");
    auto lone = item("lone", MenuNodeKind::Submenu);
    EXPECT_EQ(lone->append({ lone }).error().message, "menu `lone` cannot be put inside itself");

    // 10,000 items: refused at once, the menu unchanged.
    std::vector<std::shared_ptr<MenuNode>> many;
    for (int i = 0; i < 10000; ++i)
        many.push_back(item(std::to_string(i)));
    auto big = item("big", MenuNodeKind::Menu);
    EXPECT_EQ(big->append(many).error().message, "a menu holds at most 1000 items");
    EXPECT_TRUE(big->children().empty());
    // Shrinks the list to exactly the limit. The nodes are the ones refused a moment ago, so this
    // append also shows that the refusal left them detached.
    many.resize(kMaxItemsPerMenu);
    EXPECT_TRUE(big->append(many));
    EXPECT_EQ(big->append({ item("one more") }).error().message, "a menu holds at most 1000 items");

    // Nesting is bounded.
    auto top = item("top", MenuNodeKind::Menu);
    auto deepest = top;
    // The top menu counts as the first level. Fifteen nested submenus bring the count to 16, and
    // the next one is refused.
    std::size_t levels = 1;
    // A refusal is the only way out of this loop.
    while (true) {
        auto next = item("level" + std::to_string(levels), MenuNodeKind::Submenu);
        auto added = deepest->append({ next });
        if (!added) {
            EXPECT_EQ(added.error().message, "menus nest at most 16 levels deep");
            break;
        }
        deepest = next;
        ++levels;
    }
    EXPECT_EQ(levels, kMaxMenuDepth);
}

TEST(MenuNodeTest, FindsByIdDepthFirstAndSnapshotsWhatTheToolkitDraws)
{
    auto menu = item("m", MenuNodeKind::Menu);
    auto file = item("file", MenuNodeKind::Submenu);
    ASSERT_TRUE(file->setText("&File"));
    auto save = item("save");
    ASSERT_TRUE(save->setText("&Save && Quit"));
    ASSERT_TRUE(save->setAccelerator("CmdOrCtrl+S"));
    auto check = item("wrap", MenuNodeKind::Check);
    ASSERT_TRUE(check->setChecked(true));
    check->setEnabled(false);
    ASSERT_TRUE(file->append({ save, check }));
    // Shares its id with the item inside `file` to show which one a lookup prefers.
    auto later = item("save");
    ASSERT_TRUE(menu->append({ file, later }));

    // `file` stands before `later`, and its children are searched before the next sibling, so the
    // nested item is found.
    EXPECT_EQ(menu->find("save"), save);
    EXPECT_EQ(menu->find("wrap"), check);
    EXPECT_EQ(menu->find("nothing"), nullptr);
    EXPECT_EQ(&save->root(), menu.get());

    // The snapshot holds plain values in variants rather than nodes, so std::get also checks that
    // each entry has the expected type.
    auto const snapshot = menu->snapshotMenu();
    ASSERT_EQ(snapshot.items.size(), 2u);
    auto const& submenu = std::get<bridge::Submenu>(snapshot.items[0].value);
    EXPECT_EQ(submenu.title, "File");
    ASSERT_EQ(submenu.items.size(), 2u);
    auto const& saveItem = std::get<bridge::CustomMenuItem>(submenu.items[0].value);
    // A single `&` marks a mnemonic and is dropped, while `&&` stands for one literal ampersand:
    // `&Save && Quit` is drawn as `Save & Quit`.
    EXPECT_EQ(saveItem.label, "Save & Quit");
    EXPECT_EQ(saveItem.shortcut, MenuShortcut::create({ Command }, 's'));
    auto const& checkItem = std::get<bridge::CustomMenuItem>(submenu.items[1].value);
    EXPECT_EQ(checkItem.kind, bridge::CustomMenuItem::Kind::Check);
    EXPECT_TRUE(checkItem.checked);
    EXPECT_FALSE(checkItem.enabled);
    // The text keeps its markers for the page.
    EXPECT_EQ(save->text(), "&Save && Quit");
}

TEST(MenuNodeTest, EachKindTakesOnlyWhatFitsItAndHostileTextIsBounded)
{
    auto normal = item("n");
    auto check = item("c", MenuNodeKind::Check);
    auto icon = item("i", MenuNodeKind::Icon);
    auto submenu = item("s", MenuNodeKind::Submenu);
    EXPECT_EQ(normal->checked().error().message, "menu item `n` is not a check item");
    EXPECT_EQ(normal->setChecked(true).error().message, "menu item `n` is not a check item");
    // One pixel takes four RGBA bytes, so the icon itself is valid and only the kind of the item
    // can be the reason for the refusal.
    EXPECT_EQ(check->setIcon(WindowIcon { 1, 1, { 0, 0, 0, 0 } }).error().message, "menu item `c` is not an icon item");
    EXPECT_TRUE(icon->setIcon(WindowIcon { 1, 1, { 0, 0, 0, 0 } }));
    EXPECT_EQ(submenu->setAccelerator("Ctrl+A").error().message, "menu `s` has no accelerator of its own");
    EXPECT_EQ(normal->setAccelerator("Ctrl+Nope").error().message, "accelerator `Ctrl+Nope` has an unknown key `Nope`");
    EXPECT_TRUE(normal->setAccelerator("Ctrl+A"));
    // An empty optional clears the accelerator that was set just before.
    EXPECT_TRUE(normal->setAccelerator(std::nullopt));
    EXPECT_FALSE(normal->accelerator());

    // Tests both sides of the limit: exactly kMaxTextBytes is accepted, one byte more is not.
    EXPECT_TRUE(normal->setText(std::string(kMaxTextBytes, 'x')));
    EXPECT_EQ(normal->setText(std::string(kMaxTextBytes + 1, 'x')).error().message, "a menu text is at most 1024 bytes long");
    EXPECT_EQ(normal->setText(std::string("a\0b", 3)).error().message, "a menu text cannot contain a NUL character");
    EXPECT_TRUE(normal->setText("<img src=x onerror=alert(1)> \u202e &&& _mnemonic_"));
    // In `&&&` the first two characters give one ampersand and the third is dropped as a marker.
    // Markup, the direction character and underscores come through as ordinary text.
    EXPECT_EQ(std::get<bridge::CustomMenuItem>(normal->snapshotItem().value).label, "<img src=x onerror=alert(1)> \u202e & _mnemonic_");

    EXPECT_EQ(checkMenuId("").error().message, "a menu identifier cannot be empty");
    EXPECT_EQ(checkMenuId(std::string(kMaxIdBytes + 1, 'i')).error().message, "a menu identifier is at most 256 bytes long");
    EXPECT_TRUE(checkMenuId(std::string(kMaxIdBytes, 'i')));
}

}
}
