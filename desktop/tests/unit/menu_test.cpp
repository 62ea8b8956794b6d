/*
 * Builds the default menu bar and its parts and compares them with expected tables of titles,
 * labels, shortcuts and identifiers. The default-menu tests call buildDefaultMenu with a
 * MainThreadPlatform, then flatten the result through view() into plain structs that can be
 * indexed and compared. The platform treats the thread that constructed it as the main thread and
 * queues posted work until the test drains it, which lets one test build a menu from a worker
 * thread. The remaining tests call the item, label, shortcut and identifier functions directly and
 * need no platform.
 */
#include "shell/menu/default_menu.h"
#include "bridge/menu/menu_identifier.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace quorvel::shell {
namespace {

using namespace bridge;

// The default menu's entries are all submenus of predefined items; this reads them as such.
struct SubmenuView {
    std::string id;
    std::string title;
    bool enabled = true;
    bool automaticEnabling = false;
    std::vector<PredefinedMenuItem> items;
};

// A flattened copy of a menu bar. The source Menu is kept beside it because findSubmenu searches a
// Menu, not this view.
struct MenuView {
    std::string id;
    bool automaticEnabling = false;
    std::vector<SubmenuView> submenus;
    Menu original;
};

// Entries of an unexpected kind are reported with ADD_FAILURE and left out, so the function can
// still return a value; the fatal gtest assertions work only in functions returning void. A
// dropped entry shifts the positions of those after it, so checks by index may then fail as well.
MenuView view(Menu menu)
{
    // The menu is copied into `original`, not moved, because the loop below still reads its items.
    MenuView result { menu.id, menu.automaticEnabling, {}, menu };
    for (auto const& entry : menu.items) {
        auto const* submenu = std::get_if<Submenu>(&entry.value);
        if (!submenu) {
            ADD_FAILURE() << "an entry of the menu bar is not a submenu";
            continue;
        }
        SubmenuView submenuView { submenu->id, submenu->title, submenu->enabled, submenu->automaticEnabling, {} };
        for (auto const& item : submenu->items) {
            if (auto const* predefined = std::get_if<PredefinedMenuItem>(&item.value))
                submenuView.items.push_back(*predefined);
            else
                ADD_FAILURE() << "an item of " << submenu->title << " is not predefined";
        }
        result.submenus.push_back(std::move(submenuView));
    }
    return result;
}

using enum PredefinedMenuItemKind;
using enum ShortcutModifier;

// A platform whose main thread is the test's thread; posted work runs when the test drains it.
class MainThreadPlatform final : public Platform {
public:
    explicit MainThreadPlatform(std::string name)
        : m_name(std::move(name))
    {
    }

    // This and the other overrides with fixed answers only make the class concrete; the behaviour
    // the tests rely on is in posting, the thread check and the application name.
    InstanceRole claimSingleInstance(std::string const&, ReopenHandler) override { return InstanceRole::Primary; }
    DisplayInfo primaryDisplay() override { return {}; }
    Result<std::unique_ptr<NativeWindow>> createWindow(NativeWindowSpec const&, NativeWebViewSpec, WindowClient&, WebViewClient&) override
    {
        return fail("no windows here");
    }
    int runEventLoop() override { return 0; }
    void quit(int) override { }
    // Called from the worker in the threading test, so the queue and the count change under the
    // lock. The test reads the count without it, but only before the worker starts or after it has
    // been joined.
    void postToMainThread(std::move_only_function<void()> work) override
    {
        std::lock_guard lock(m_lock);
        m_posted.push_back(std::move(work));
        ++postedCount;
        m_changed.notify_all();
    }
    bool isMainThread() const override { return std::this_thread::get_id() == m_mainThread; }
    std::string applicationName() const override
    {
        // Once a call arrives from another thread the flag stays false, because &= cannot set it
        // back. It is mutable because this override is const.
        namesAskedOnMainThread &= isMainThread();
        return m_name;
    }
    void installApplicationMenu(Menu) override { }
    std::vector<bridge::MonitorGeometry> monitors() override { return {}; }
    std::optional<bridge::PhysicalPosition> cursorPosition() override { return std::nullopt; }

    // Runs the first piece of posted work, waiting for it to be posted.
    void runOnePosted()
    {
        std::unique_lock lock(m_lock);
        // The predicate covers both work that was posted before the wait began and spurious
        // wakeups. There is no time limit, so call this only when a post has happened or is
        // certain to come.
        m_changed.wait(lock, [&] { return !m_posted.empty(); });
        auto work = std::move(m_posted.front());
        m_posted.pop_front();
        // The lock is released before the work runs, so that the work may itself post: m_lock is
        // not recursive, and postToMainThread takes it.
        lock.unlock();
        work();
    }

    int postedCount = 0;
    mutable bool namesAskedOnMainThread = true;

private:
    std::string m_name;
    // Initialised on whichever thread constructs the platform. That thread must also be the one
    // calling runOnePosted, or the work would run where isMainThread() is false.
    std::thread::id m_mainThread = std::this_thread::get_id();
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::move_only_function<void()>> m_posted;
};

// The parse result is dereferenced unchecked because the version text is a fixed, well-formed
// literal. The About test expects to read the same text back from the menu.
PackageInfo quorvelPackage()
{
    return PackageInfo { "Quorvel", *SemanticVersion::parse("0.1.0"), "Tamberlin Labs", "Quorvel Desktop", "quorvel" };
}

// Shorthand for a shortcut whose only modifier is Command.
MenuShortcut cmd(char key) { return MenuShortcut::create({ Command }, key); }

// An empty shortcut is an expectation too: comparing the optionals fails if the item has a
// shortcut where none is listed.
struct ExpectedItem {
    PredefinedMenuItemKind kind;
    std::string label;
    std::optional<MenuShortcut> shortcut;
};

struct ExpectedSubmenu {
    std::string title;
    std::vector<ExpectedItem> items;
};

// Compares the whole bar with a literal table, position by position, so moving, adding or removing
// an item means changing the table. The other default-menu tests rely on these positions when they
// index submenus and items.
TEST(DefaultMenuTest, HasTheSixSubmenusWithTheirItemsLabelsAndShortcutsInOrder)
{
    MainThreadPlatform platform("Quorvel");
    auto const menu = view(buildDefaultMenu(platform, quorvelPackage()));

    // Labels are written as shown, after mnemonic markers are stripped: the default "C&lose
    // Window" appears here as "Close Window". Separators have an empty label, and Help is present
    // without items.
    std::vector<ExpectedSubmenu> const expected {
        { "Quorvel", {
            { About, "About Quorvel", std::nullopt },
            { Separator, "", std::nullopt },
            { Services, "Services", std::nullopt },
            { Separator, "", std::nullopt },
            { Hide, "Hide Quorvel", cmd('h') },
            { HideOthers, "Hide Others", MenuShortcut::create({ Option, Command }, 'h') },
            { Separator, "", std::nullopt },
            { Quit, "Quit Quorvel", cmd('q') },
        } },
        { "File", { { CloseWindow, "Close Window", cmd('w') } } },
        { "Edit", {
            { Undo, "Undo", cmd('z') },
            { Redo, "Redo", MenuShortcut::create({ Shift, Command }, 'z') },
            { Separator, "", std::nullopt },
            { Cut, "Cut", cmd('x') },
            { Copy, "Copy", cmd('c') },
            { Paste, "Paste", cmd('v') },
            { SelectAll, "Select All", cmd('a') },
        } },
        { "View", { { FullScreen, "Toggle Full Screen", MenuShortcut::create({ Control, Command }, 'f') } } },
        { "Window", {
            { Minimize, "Minimize", cmd('m') },
            { Maximize, "Zoom", std::nullopt },
            { Separator, "", std::nullopt },
            { CloseWindow, "Close Window", cmd('w') },
        } },
        { "Help", {} },
    };

    // Fatal, because the loop indexes both lists by the same position and a shorter menu would be
    // read past its end. The item count below is asserted for the same reason.
    ASSERT_EQ(menu.submenus.size(), expected.size());
    for (std::size_t s = 0; s < expected.size(); ++s) {
        auto const& submenu = menu.submenus[s];
        EXPECT_EQ(submenu.title, expected[s].title);
        ASSERT_EQ(submenu.items.size(), expected[s].items.size()) << submenu.title;
        for (std::size_t i = 0; i < submenu.items.size(); ++i) {
            auto const& item = submenu.items[i];
            // Adds a text such as "Edit item 2" to any failure in this pass, which a separator's
            // empty label could not identify.
            SCOPED_TRACE(submenu.title + " item " + std::to_string(i));
            EXPECT_EQ(item.kind, expected[s].items[i].kind);
            EXPECT_EQ(item.label, expected[s].items[i].label);
            EXPECT_EQ(item.shortcut, expected[s].items[i].shortcut);
        }
    }
}

TEST(DefaultMenuTest, EveryItemIsEnabledAndNothingIsEnabledAutomatically)
{
    MainThreadPlatform platform("Quorvel");
    auto const menu = view(buildDefaultMenu(platform, quorvelPackage()));
    EXPECT_FALSE(menu.automaticEnabling);
    // Only the flags are checked here; that the submenus and items exist at all is asserted by the
    // table test above.
    for (auto const& submenu : menu.submenus) {
        EXPECT_TRUE(submenu.enabled) << submenu.title;
        EXPECT_FALSE(submenu.automaticEnabling) << submenu.title;
        for (auto const& item : submenu.items)
            EXPECT_TRUE(item.enabled) << item.label;
    }
}

// Builds two menus from one platform, since a counter that restarted for each menu would go
// unnoticed within a single one.
TEST(DefaultMenuTest, IdentifiersAreDistinctAndTheWindowAndHelpSubmenusHaveTheFixedOnes)
{
    MainThreadPlatform platform("Quorvel");
    auto const first = view(buildDefaultMenu(platform, quorvelPackage()));
    auto const second = view(buildDefaultMenu(platform, quorvelPackage()));

    ASSERT_EQ(first.submenus.size(), 6u);
    // Positions 4 and 5 are Window and Help in the order the table test fixes; the size assertion
    // above keeps both indices in range.
    EXPECT_EQ(first.submenus[4].id, kWindowMenuIdentifier);
    EXPECT_EQ(first.submenus[5].id, kHelpMenuIdentifier);
    EXPECT_EQ(findSubmenu(first.original, kWindowMenuIdentifier)->title, first.submenus[4].title);
    EXPECT_EQ(findSubmenu(first.original, kHelpMenuIdentifier)->title, first.submenus[5].title);
    EXPECT_NE(kWindowMenuIdentifier, kHelpMenuIdentifier);

    // Across two menus every counter identifier is new, and none is one of the fixed ones.
    std::set<std::string> counterIds;
    // Counts every identifier collected, duplicates included, whereas the set keeps one of each.
    // The two numbers agree only if no identifier repeats.
    std::size_t counted = 0;
    auto collect = [&](std::string const& id) {
        ++counted;
        counterIds.insert(id);
        EXPECT_NE(id, kWindowMenuIdentifier);
        EXPECT_NE(id, kHelpMenuIdentifier);
        // No character outside 0-9 may be found, so a counter identifier is made of decimal digits
        // only.
        EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
    };
    for (auto const* menu : { &first, &second }) {
        collect(menu->id);
        for (auto const& submenu : menu->submenus) {
            // The fixed identifiers are the same in both menus by design, so collecting them would
            // break the distinctness check.
            if (submenu.id != kWindowMenuIdentifier && submenu.id != kHelpMenuIdentifier)
                collect(submenu.id);
            for (auto const& item : submenu.items)
                collect(item.id);
        }
    }
    EXPECT_EQ(counterIds.size(), counted);
    // Per menu: 1 for the bar, 4 for the submenus without a fixed identifier, then the items of
    // the first five submenus; Help adds none. That is 26, and 52 for both menus. It also shows
    // that the loops really visited everything.
    EXPECT_EQ(counted, 2u * (1 + 4 + 8 + 1 + 7 + 1 + 4));
}

TEST(DefaultMenuTest, AboutCarriesOnlyThePackageNameAndVersion)
{
    MainThreadPlatform platform("Quorvel");
    auto const menu = view(buildDefaultMenu(platform, quorvelPackage()));
    auto const& about = menu.submenus[0].items[0];
    ASSERT_EQ(about.kind, About);
    ASSERT_TRUE(about.about.has_value());
    EXPECT_EQ(about.about->name, "Quorvel");
    EXPECT_EQ(about.about->version, "0.1.0");
    // One expectation covers all the optional fields, so a single one that is set makes it fail.
    EXPECT_FALSE(about.about->shortVersion || about.about->authors || about.about->comments || about.about->copyright
        || about.about->license || about.about->website || about.about->websiteLabel || about.about->credits
        || about.about->icon);
    // Metadata must be present on About items and absent from all others, separators included.
    for (auto const& submenu : menu.submenus) {
        for (auto const& item : submenu.items)
            EXPECT_EQ(item.about.has_value(), item.kind == About) << item.label;
    }
}

TEST(DefaultMenuTest, TheApplicationNameComesFromThePlatformAndAnEmptyOneLeavesTheBareWords)
{
    struct Case {
        std::string runningName;
        std::string about, hide, quit;
    };
    // The third row shows how blanks are treated: the two leading spaces survive after the joining
    // one, giving three in "About   Spaced Out", while the trailing space and tab are gone. With
    // an empty name the joining space disappears too, leaving "About".
    for (auto const& test : std::vector<Case> {
             { "Quorvel", "About Quorvel", "Hide Quorvel", "Quit Quorvel" },
             { "", "About", "Hide", "Quit" },
             { "  Spaced Out \t", "About   Spaced Out", "Hide   Spaced Out", "Quit   Spaced Out" },
         }) {
        MainThreadPlatform platform(test.runningName);
        auto const menu = view(buildDefaultMenu(platform, quorvelPackage()));
        // Items 0, 4 and 7 of the first submenu are About, Hide and Quit, the ones whose labels
        // include the application name.
        auto const& items = menu.submenus[0].items;
        EXPECT_EQ(items[0].label, test.about) << test.runningName;
        EXPECT_EQ(items[4].label, test.hide) << test.runningName;
        EXPECT_EQ(items[7].label, test.quit) << test.runningName;
        // The application submenu is titled after the package, not the running name.
        EXPECT_EQ(menu.submenus[0].title, "Quorvel");
    }
}

TEST(DefaultMenuTest, BuiltFromAnotherThreadTheMenuIsMadeOnTheMainThreadAndHandedBack)
{
    MainThreadPlatform platform("Quorvel");
    auto const onMain = view(buildDefaultMenu(platform, quorvelPackage()));
    // A build on the main thread must run directly. Posting and then waiting there would block the
    // very thread that has to drain the queue.
    EXPECT_EQ(platform.postedCount, 0);

    std::optional<MenuView> fromWorker;
    // The order matters: the worker's build needs its posted work to run on this thread, so
    // joining before runOnePosted would leave both threads waiting for each other. fromWorker is
    // read only after the join, which makes a lock unnecessary.
    std::thread worker([&] { fromWorker = view(buildDefaultMenu(platform, quorvelPackage())); });
    platform.runOnePosted();
    worker.join();

    // One post covers the whole build. The flag below spans both builds, so the name was not read
    // on the worker in either.
    EXPECT_EQ(platform.postedCount, 1);
    EXPECT_TRUE(platform.namesAskedOnMainThread);
    ASSERT_TRUE(fromWorker.has_value());
    ASSERT_EQ(fromWorker->submenus.size(), onMain.submenus.size());
    // Titles and labels are compared but identifiers are not, because each build draws new ones
    // from the counter.
    for (std::size_t s = 0; s < onMain.submenus.size(); ++s) {
        EXPECT_EQ(fromWorker->submenus[s].title, onMain.submenus[s].title);
        ASSERT_EQ(fromWorker->submenus[s].items.size(), onMain.submenus[s].items.size());
        for (std::size_t i = 0; i < onMain.submenus[s].items.size(); ++i)
            EXPECT_EQ(fromWorker->submenus[s].items[i].label, onMain.submenus[s].items[i].label);
    }
}

TEST(PredefinedMenuItemTest, EveryKindHasItsDefaultLabelShortcutAndAction)
{
    // `label` is the raw default with its mnemonic markers, before createPredefinedMenuItem strips
    // them. An empty `action` means that the kind has no standard action, as for Separator and
    // Services.
    struct Case {
        PredefinedMenuItemKind kind;
        char const* label;
        std::optional<MenuShortcut> shortcut;
        std::optional<StandardAction> action;
    };
    using A = StandardAction;
    std::vector<Case> const cases {
        { Separator, "", std::nullopt, std::nullopt },
        { Copy, "&Copy", cmd('c'), A::Copy },
        { Cut, "Cu&t", cmd('x'), A::Cut },
        { Paste, "&Paste", cmd('v'), A::Paste },
        { SelectAll, "Select &All", cmd('a'), A::SelectAll },
        { Undo, "Undo", cmd('z'), A::Undo },
        { Redo, "Redo", MenuShortcut::create({ Shift, Command }, 'z'), A::Redo },
        { Minimize, "&Minimize", cmd('m'), A::Minimize },
        { Maximize, "Zoom", std::nullopt, A::Zoom },
        { FullScreen, "Toggle Full Screen", MenuShortcut::create({ Control, Command }, 'f'), A::ToggleFullScreen },
        { Hide, "Hide App", cmd('h'), A::Hide },
        { HideOthers, "Hide Others", MenuShortcut::create({ Option, Command }, 'h'), A::HideOtherApplications },
        { ShowAll, "Show All", std::nullopt, A::UnhideAllApplications },
        { CloseWindow, "C&lose Window", cmd('w'), A::CloseWindow },
        { Quit, "Quit App", cmd('q'), A::Terminate },
        { About, "About App", std::nullopt, A::ShowAboutPanel },
        { Services, "Services", std::nullopt, std::nullopt },
        { BringAllToFront, "Bring All to Front", std::nullopt, A::ArrangeInFront },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.label);
        // The separate lookups are checked first, then the item assembled from them. For Cut the
        // lookup gives "Cu&t" and the item shows "Cut".
        EXPECT_EQ(defaultMenuItemLabel(test.kind, "App"), test.label);
        EXPECT_EQ(defaultMenuItemShortcut(test.kind), test.shortcut);
        EXPECT_EQ(standardActionOf(test.kind), test.action);
        auto const item = createPredefinedMenuItem(test.kind, "App");
        EXPECT_EQ(item.label, stripMnemonics(test.label));
        EXPECT_EQ(item.shortcut, test.shortcut);
        EXPECT_TRUE(item.enabled);
    }
}

TEST(PredefinedMenuItemTest, AGivenLabelAndIdentifierReplaceTheDefaultsAndAreStrippedToo)
{
    // A given label is stripped like a default one: the marker before L goes and "&&" becomes one
    // ampersand. The identifier is taken as it stands.
    auto const item = createPredefinedMenuItem(Copy, "App", { .label = "Copy &Link && Text", .id = "copy-link", .about = std::nullopt });
    EXPECT_EQ(item.label, "Copy Link & Text");
    EXPECT_EQ(item.id, "copy-link");
    // About metadata belongs to About items only.
    auto const copy = createPredefinedMenuItem(Copy, "App", { .about = AboutMetadata { .name = "X" } });
    EXPECT_FALSE(copy.about.has_value());
}

TEST(MenuLabelTest, MnemonicMarkersAreRemovedAndDoubledOnesBecomeOneAmpersand)
{
    struct Case {
        char const* raw;
        char const* shown;
    };
    // The rows follow from reading left to right: a pair of ampersands gives one, and a single one
    // is dropped. In "&&&x" the first two give "&" and the third vanishes, leaving "&x".
    // Underscores are ordinary characters.
    for (auto const& test : std::vector<Case> {
             { "&Copy", "Copy" },
             { "Cu&t", "Cut" },
             { "C&lose Window", "Close Window" },
             { "A && B", "A & B" },
             { "&&&x", "&x" },
             { "", "" },
             { "&", "" },
             { "x&&", "x&" },
             { "&&&&", "&&" },
             { "Save_As", "Save_As" },
         })
        EXPECT_EQ(stripMnemonics(test.raw), test.shown) << test.raw;
}

TEST(MenuLabelTest, SubmenuTitlesAreStrippedToo)
{
    EXPECT_EQ(createSubmenu("&Edit && More", std::vector<PredefinedMenuItem> {}).title, "Edit & More");
    // A third argument sets the submenu's identifier, so findSubmenu can later look it up by a
    // known value.
    EXPECT_EQ(createSubmenu("Help", std::vector<PredefinedMenuItem> {}, std::string(kHelpMenuIdentifier)).id, kHelpMenuIdentifier);
}

TEST(MenuShortcutTest, MetaIsStoredAsCommandAndKeysAreLowercase)
{
    EXPECT_EQ(MenuShortcut::create({ Meta }, 'q'), cmd('q'));
    // Naming Meta and Command together equals naming Command once, and the uppercase key compares
    // equal to the lowercase one.
    EXPECT_EQ(MenuShortcut::create({ Meta, Command }, 'Q'), cmd('q'));
    auto const all = MenuShortcut::create({ Shift, Control, Option, Meta }, 'Z');
    EXPECT_TRUE(all.shift && all.control && all.option && all.command);
    EXPECT_EQ(all.key, "z");
}

TEST(MenuIdentifierTest, TheCounterNeverRepeatsAcrossThreads)
{
    // Each thread fills a list of its own, so the lists need no lock and nextMenuIdentifier is the
    // only thing the threads share. The lists are read after the joins.
    std::vector<std::string> ids[4];
    std::vector<std::thread> threads;
    for (auto& list : ids)
        threads.emplace_back([&list] {
            for (int i = 0; i < 1000; ++i)
                list.push_back(nextMenuIdentifier());
        });
    for (auto& thread : threads)
        thread.join();
    std::set<std::string> all;
    for (auto const& list : ids)
        all.insert(list.begin(), list.end());
    // Four threads with 1000 identifiers each; a single repeat would leave the set smaller than
    // 4000.
    EXPECT_EQ(all.size(), 4000u);
}

}
}
