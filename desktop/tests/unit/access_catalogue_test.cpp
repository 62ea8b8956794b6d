/*
 * Pins the permission catalogue and the resolved command table built into the program, so that a
 * changed permission shows up as a wrong count, name or order. The first tests read the catalogue
 * data directly, and the last two go through the authority and the application context. The
 * catalogue lists what can be granted, 162 commands, while the table holds what is granted, 90 of
 * them. The expected values are written out and not derived from the data, so they have to be
 * changed along with it.
 */
#include "app/application_context.h"
#include "bridge/access/access_authority.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

// The built-in catalogue and resolved command table, as the build generated them from
// permissions/ and capabilities/.
namespace quorvel::bridge {
namespace {

// Splits on whitespace, so an item can't contain a space; the JSON texts of the opener's URLs fit
// because they have none. Where a list runs over several literals, each but the last must end in a
// space, or the names on either side of the join would become one word.
std::vector<std::string> words(std::string prefix, std::string const& list)
{
    std::vector<std::string> out;
    std::istringstream stream(list);
    for (std::string word; stream >> word;)
        out.push_back(prefix + word);
    return out;
}

// Copies the items into strings so that a list can be compared with the result of words.
std::vector<std::string> texts(TextList list)
{
    return { list.begin(), list.end() };
}

// Gives null for an unknown key, so a caller must check the result or pass a key that the
// catalogue is known to have.
PermissionManifestData const* manifest(std::string_view key)
{
    for (auto const& m : permissionCatalogueData()) {
        if (m.key == key)
            return &m;
    }
    return nullptr;
}

// The rows stand in the order of the catalogue, since both are walked with one index. There are
// two permissions for each command, one to allow and one to deny, except that opener has 2 * 3 + 1
// = 7, the extra one being allow-default-urls, which carries a scope and no command. The core row
// has no commands and exists for its default set.
TEST(AccessCatalogueTest, HasTheElevenKeysWithTheirCommandsAndPermissions)
{
    struct Expected {
        char const* key;
        std::size_t commands;
        std::size_t permissions;
        std::size_t defaultMembers;
    } const expected[] = {
        { "core", 0, 0, 9 }, { "core:app", 14, 28, 7 }, { "core:event", 4, 8, 4 }, { "core:image", 5, 10, 5 },
        { "core:menu", 22, 44, 22 }, { "core:path", 8, 16, 8 }, { "core:resources", 1, 2, 1 },
        { "core:tray", 11, 22, 11 }, { "core:webview", 18, 36, 4 }, { "core:window", 76, 152, 26 },
        { "opener", 3, 7, 3 },
    };
    auto const catalogue = permissionCatalogueData();
    // Has to be fatal: the loop runs to the catalogue's size and would read past the end of
    // expected if the catalogue had grown.
    ASSERT_EQ(catalogue.size(), std::size(expected));
    std::size_t allCommands = 0;
    std::size_t allPermissions = 0;
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        auto const& m = catalogue[i];
        EXPECT_EQ(m.key, expected[i].key);
        // A set, because the allow and the deny permission name the same command, which must count
        // once.
        std::set<std::string_view> commands;
        for (auto const& p : m.permissions) {
            commands.insert(p.allowedCommands.begin(), p.allowedCommands.end());
            commands.insert(p.deniedCommands.begin(), p.deniedCommands.end());
        }
        EXPECT_EQ(commands.size(), expected[i].commands) << m.key;
        EXPECT_EQ(m.permissions.size(), expected[i].permissions) << m.key;
        // Fatal because the next check dereferences the default set.
        ASSERT_TRUE(m.defaultSet) << m.key;
        EXPECT_EQ(m.defaultSet->members.size(), expected[i].defaultMembers) << m.key;
        EXPECT_TRUE(m.sets.empty()) << m.key;
        allCommands += commands.size();
        allPermissions += m.permissions.size();
    }
    // The sum of the commands column. The 325 permissions are 2 * 162 + 1, again with the one that
    // has only a scope.
    EXPECT_EQ(allCommands, 162u);
    EXPECT_EQ(allPermissions, 325u);
}

TEST(AccessCatalogueTest, EveryCommandHasItsKebabCaseAllowAndDenyPair)
{
    std::size_t pairs = 0;
    for (auto const& m : permissionCatalogueData()) {
        // Filled before any pair is checked, so that a deny permission is found wherever it stands
        // in the list.
        std::map<std::string_view, PermissionData const*> byName;
        for (auto const& p : m.permissions)
            byName[p.name] = &p;
        for (auto const& p : m.permissions) {
            // Skips the deny permissions, which are reached from their allow partners, and
            // allow-default-urls, which allows no command.
            if (p.allowedCommands.empty())
                continue;
            ASSERT_EQ(p.allowedCommands.size(), 1u) << p.name;
            std::string kebab(p.allowedCommands[0]);
            // The command shell_version turns into shell-version, so its pair must be
            // allow-shell-version and deny-shell-version.
            std::ranges::replace(kebab, '_', '-');
            EXPECT_EQ(p.name, "allow-" + kebab);
            auto deny = byName.find("deny-" + kebab);
            ASSERT_NE(deny, byName.end()) << m.key << " " << kebab;
            EXPECT_EQ(texts(deny->second->deniedCommands), std::vector<std::string> { std::string(p.allowedCommands[0]) });
            EXPECT_TRUE(deny->second->allowedCommands.empty());
            EXPECT_FALSE(p.scopeAllow || p.scopeDeny || deny->second->scopeAllow || deny->second->scopeDeny);
            ++pairs;
        }
    }
    // The same figure as the count of distinct commands, so a command with a deny permission alone
    // would make this fall short.
    EXPECT_EQ(pairs, 162u);

    auto const* app = manifest("core:app");
    ASSERT_TRUE(app);
    auto const names = [&] {
        std::vector<std::string> n;
        for (auto const& p : app->permissions)
            n.emplace_back(p.name);
        return n;
    }();
    EXPECT_NE(std::ranges::find(names, "allow-shell-version"), names.end());
    EXPECT_NE(std::ranges::find(names, "deny-shell-version"), names.end());
}

// The lists are compared item by item, so a mere reordering fails too. The members of core are the
// default sets of the nine other core manifests, whereas the other sets name permissions of their
// own manifest.
TEST(AccessCatalogueTest, DefaultSetsKeepTheirStoredOrder)
{
    EXPECT_EQ(texts(manifest("core")->defaultSet->members),
        words("", "core:path:default core:event:default core:window:default core:webview:default core:app:default "
                  "core:image:default core:resources:default core:menu:default core:tray:default"));
    EXPECT_EQ(texts(manifest("core:app")->defaultSet->members),
        words("", "allow-version allow-name allow-shell-version allow-identifier allow-bundle-type "
                  "allow-register-listener allow-remove-listener"));
    EXPECT_EQ(texts(manifest("core:event")->defaultSet->members), words("", "allow-listen allow-unlisten allow-emit allow-emit-to"));
    EXPECT_EQ(texts(manifest("core:webview")->defaultSet->members),
        words("", "allow-get-all-webviews allow-webview-position allow-webview-size allow-internal-toggle-devtools"));
    EXPECT_EQ(texts(manifest("opener")->defaultSet->members), words("", "allow-open-url allow-reveal-item-in-dir allow-default-urls"));
    // Just the size and both ends are pinned here. The commands behind these 26 permissions are
    // listed in full in the test of the resolved table.
    auto const window = texts(manifest("core:window")->defaultSet->members);
    ASSERT_EQ(window.size(), 26u);
    EXPECT_EQ(window.front(), "allow-get-all-windows");
    EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
}

// This permission lets no command run. Being in the opener's default set, it supplies the URLs
// that the resolved table holds as the plugin's global scope.
TEST(AccessCatalogueTest, OpenerDefaultUrlsIsScopeOnly)
{
    auto const* opener = manifest("opener");
    ASSERT_TRUE(opener);
    auto const urls = std::ranges::find_if(opener->permissions, [](auto const& p) { return p.name == "allow-default-urls"; });
    ASSERT_NE(urls, opener->permissions.end());
    EXPECT_TRUE(urls->allowedCommands.empty());
    EXPECT_TRUE(urls->deniedCommands.empty());
    ASSERT_TRUE(urls->scopeAllow);
    EXPECT_EQ(texts(*urls->scopeAllow), words("", R"({"url":"mailto:*"} {"url":"tel:*"} {"url":"http://*"} {"url":"https://*"})"));
    // Absent, not merely empty: both scope lists are optional.
    EXPECT_FALSE(urls->scopeDeny);
}

// The default sets, leaving out core, have 7 + 4 + 5 + 22 + 8 + 1 + 11 + 4 + 26 + 3 = 91 members.
// One of them, allow-default-urls, brings no command, which leaves 90.
TEST(AccessCatalogueTest, ResolvedTableGrantsExactlyTheNinetyDefaultCommands)
{
    std::vector<std::string> expected;
    // Names in the table drop the core: part of the manifest's key, so shell_version of core:app
    // becomes plugin:app|shell_version.
    auto add = [&](char const* plugin, std::string const& list) {
        auto w = words(std::string("plugin:") + plugin + "|", list);
        expected.insert(expected.end(), w.begin(), w.end());
    };
    add("app", "bundle_type identifier name register_listener remove_listener shell_version version");
    add("event", "emit emit_to listen unlisten");
    add("image", "from_bytes from_path new rgba size");
    add("menu", "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
                "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
                "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text");
    add("opener", "open_url reveal_item_in_dir");
    add("path", "basename dirname extname is_absolute join normalize resolve resolve_directory");
    add("resources", "close");
    add("tray", "get_by_id new remove_by_id set_icon set_icon_as_template set_menu set_show_menu_on_left_click "
                "set_temp_dir_path set_title set_tooltip set_visible");
    add("webview", "get_all_webviews internal_toggle_devtools webview_position webview_size");
    add("window", "available_monitors current_monitor cursor_position get_all_windows inner_position inner_size "
                  "internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled is_focused "
                  "is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible "
                  "monitor_from_point outer_position outer_size primary_monitor scale_factor theme title");
    // The granted names are collected as the table yields them and aren't sorted, so the test also
    // relies on the table being walked in ascending order.
    std::ranges::sort(expected);
    ASSERT_EQ(expected.size(), 90u);

    auto authority = AccessAuthority::create();
    ASSERT_TRUE(authority) << authority.error().message;
    auto const& table = (*authority)->table();
    std::vector<std::string> granted;
    for (auto const& [command, grants] : table.allowed) {
        granted.push_back(command);
        // Each command has one grant, for local pages in the window main, with no web view pattern
        // and no scope. Opening a command to another window or to a remote site fails here.
        ASSERT_EQ(grants.size(), 1u) << command;
        auto const& grant = grants.front();
        EXPECT_TRUE(std::holds_alternative<LocalGrantContext>(grant.context)) << command;
        ASSERT_EQ(grant.windows.size(), 1u) << command;
        EXPECT_EQ(grant.windows.front().text(), "main");
        EXPECT_TRUE(grant.webViews.empty()) << command;
        EXPECT_FALSE(grant.scopeId) << command;
    }
    EXPECT_EQ(granted, expected);
    EXPECT_TRUE(table.denied.empty());
    EXPECT_TRUE(table.commandScopes.empty());
    EXPECT_FALSE(table.applicationPermissions);
    EXPECT_FALSE((*authority)->applicationPermissionsFlag());
    ASSERT_EQ(table.globalScopes.size(), 1u);
    auto const& opener = table.globalScopes.at("opener");
    // Comparing the JSON text checks the order of the URLs as well as their values.
    EXPECT_EQ(nlohmann::json(opener.allow).dump(), R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
    EXPECT_TRUE(opener.deny.empty());
}

// An empty asset table is enough to create the context. The sizes 90 and 11 tie its authority to
// the built-in data checked above.
TEST(AccessCatalogueTest, ApplicationContextCarriesTheAuthority)
{
    auto context = createApplicationContext(AssetTable {}, "https://chat.quorvel.app/");
    ASSERT_TRUE(context) << context.error().message;
    ASSERT_TRUE(context->accessAuthority);
    EXPECT_EQ(context->accessAuthority->table().allowed.size(), 90u);
    EXPECT_EQ(context->accessAuthority->catalogue().size(), 11u);
}

}
}
