/*
 * Checks how the access authority decides whether a command may run for a given window, web view
 * and origin, and how it hands out the scopes attached to its grants. The first tests use the
 * built-in table, and the later ones build small tables for what that one lacks. Within a test the
 * grants are resolved first and their list is then passed to commandScope, while globalScope is
 * asked by plugin name alone. The expected outcomes depend on the order of grants in the tables,
 * so the fixture data can't be rearranged freely.
 */
#include "bridge/access/access_authority.h"
#include "core/reserved_names.h"

#include <gtest/gtest.h>

#include <random>

namespace quorvel::bridge {
namespace {

// A URL that doesn't parse is reported here with its text, so a slip in a test case shows up as
// such and not as a refused command. The check is an EXPECT because the fatal ASSERT macros return
// without a value and so don't compile in a function that returns one.
Origin remote(char const* url)
{
    auto parsed = Url::parse(url);
    EXPECT_TRUE(parsed) << url;
    return RemoteOrigin { *parsed };
}

// Loading the built-in table can fail, so the error message goes into the test output. The
// returned pointer must stay alive while a test uses grants, because those are pointers into the
// authority's own table.
std::shared_ptr<AccessAuthority> builtInAuthority()
{
    auto authority = AccessAuthority::create();
    EXPECT_TRUE(authority) << authority.error().message;
    return *authority;
}

// What dispatch does with the authority's answer: checked or not, and if checked, allowed with how
// many grants.
std::string decide(AccessAuthority const& authority, std::string_view command, std::string_view window, Origin const& origin)
{
    // This question has to come first. resolveAccess refuses whatever has no grant, so with the
    // built-in table greet would come out as refused instead of unchecked.
    if (!authority.appliesTo(command))
        return "unchecked";
    // One label stands for both the window and the web view, so these cases can't tell which of
    // the two matched. The fixture table's test passes them separately.
    auto grants = authority.resolveAccess(command, window, window, origin);
    return grants ? "allowed " + std::to_string(grants->size()) : "refused";
}

// Many rows pin a rule by a near miss. Names and labels are compared exactly, so Main,
// plugin:Window and a trailing space are refused. The prefix plugin: is enough for a name to be
// checked, even with nothing after it, while greet and the empty name are left unchecked. The
// channel fetch command is exempt, also when |more follows it, but fetch2 or nothing after the bar
// is refused.
TEST(AccessAuthorityTest, DecidesTheBuiltInTableLikeThis)
{
    auto const authority = builtInAuthority();
    Origin const chat = remote("https://chat.quorvel.app/rooms/1");
    Origin const local = LocalOrigin {};
    struct Case {
        std::string command;
        char const* window;
        Origin origin;
        char const* outcome;
    } const cases[] = {
        { "plugin:opener|open_url", "main", chat, "refused" },
        { "plugin:event|listen", "main", chat, "refused" },
        { "plugin:app|version", "main", chat, "refused" },
        { "greet", "main", chat, "unchecked" },
        { "greet", "main", local, "unchecked" },
        { "plugin:app|version", "main", local, "allowed 1" },
        { "plugin:app|shell_version", "main", local, "allowed 1" },
        { "plugin:opener|open_url", "main", local, "allowed 1" },
        { "plugin:window|set_title", "main", local, "refused" },
        { "plugin:opener|open_path", "main", local, "refused" },
        { "plugin:opener|open_path", "main", chat, "refused" },
        { "plugin:app|version", "other", local, "refused" },
        { "plugin:window|inner_size", "Main", local, "refused" },
        { "plugin:window|inner_size", "main", local, "allowed 1" },
        { "plugin:Window|inner_size", "main", local, "refused" },
        { "plugin:window|Inner_size", "main", local, "refused" },
        { "plugin:window|inner_size ", "main", local, "refused" },
        { "plugin:nothing|here", "main", local, "refused" },
        { "plugin:nothing|here", "main", chat, "refused" },
        { "plugin:window", "main", local, "refused" },
        { "plugin:", "main", local, "refused" },
        { std::string(kChannelFetchCommand), "main", chat, "unchecked" },
        { std::string(kChannelFetchCommand), "other", local, "unchecked" },
        { std::string(kChannelFetchCommand) + "|more", "main", chat, "unchecked" },
        { "plugin:__channel__|fetch2", "main", chat, "refused" },
        { "plugin:__channel__|", "main", chat, "refused" },
        { "plugin:__channel__", "main", chat, "refused" },
        { "plugin:__Channel__|fetch", "main", chat, "refused" },
        { "", "main", chat, "unchecked" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(decide(*authority, c.command, c.window, c.origin), c.outcome) << c.command << " in " << c.window;
}

// Comparing addresses and not contents shows that resolveAccess returns pointers into the table,
// not copies. Code that rebuilt or copied the table while such a list is held would leave its
// holder with the wrong grants.
TEST(AccessAuthorityTest, AllowedGrantIsTheStoredOne)
{
    auto const authority = builtInAuthority();
    auto grants = authority->resolveAccess("plugin:app|version", "main", "main", LocalOrigin {});
    ASSERT_TRUE(grants);
    ASSERT_EQ(grants->size(), 1u);
    EXPECT_EQ(grants->front(), &authority->table().allowed.at("plugin:app|version").front());
}

// Calls resolveAccess without asking appliesTo, so names that lack the plugin: prefix have to be
// refused as well, simply for having no grant.
TEST(AccessAuthorityTest, CommandNamesOfAnyBytesAreRefusedWithoutHarm)
{
    auto const authority = builtInAuthority();
    // The fixed seed gives the same names on each run, since the standard defines the output of
    // mt19937, so a failure can be repeated.
    std::mt19937 random(5);
    // The granted name plugin:app|version is 18 bytes long, so the explicit lengths 19 and 20 keep
    // the NUL, and the x after it, in the string. A comparison that stopped at the NUL would take
    // both for the granted name.
    std::vector<std::string> names = { std::string(1 << 20, 'x'), std::string("plugin:app|version\0", 19),
        std::string("plugin:app|version\0x", 20), "plugin:app|version\xff", "\xff\xfe\x00" };
    for (int i = 0; i < 2000; ++i) {
        // Odd rounds get the prefix so that half of the random names look like plugin commands.
        std::string name = i % 2 ? "plugin:" : "";
        // Lengths run from 0 to 63, so an even round can also give an empty name.
        auto const length = random() % 64;
        for (unsigned j = 0; j < length; ++j)
            name += static_cast<char>(random() % 256);
        names.push_back(name);
    }
    for (auto const& name : names) {
        // The size is printed in place of the name, which may hold unprintable bytes or be a
        // megabyte long.
        EXPECT_FALSE(authority->resolveAccess(name, "main", "main", LocalOrigin {})) << name.size();
        // Here the command is granted, so the refusal must come from the label, which is never
        // main.
        EXPECT_FALSE(authority->resolveAccess("plugin:app|version", name, name, LocalOrigin {}));
    }
}

// The type these tests convert scope values into. The authority holds the values as JSON and is
// given the type and the converting function by whoever reads the scope.
struct UrlEntry {
    std::string url;
};

// Turns one scope value into an entry, or fails with the value's JSON text in the message. A JSON
// string keeps its quotes there, and the tests on rejected values compare the message exactly.
Result<UrlEntry> readUrlEntry(nlohmann::json const& value)
{
    // The order of these checks matters: contains must come before the index, because reading a
    // missing key of a const JSON object with [] is undefined.
    if (!value.is_object() || !value.contains("url") || !value["url"].is_string())
        return fail("a URL scope entry needs a `url` text, not " + value.dump());
    return UrlEntry { value["url"].get<std::string>() };
}

TEST(AccessAuthorityTest, GlobalScopeOfTheOpenerIsTheFourDefaultUrls)
{
    auto const authority = builtInAuthority();
    auto scope = authority->globalScope<UrlEntry>("opener", readUrlEntry);
    ASSERT_TRUE(scope) << scope.error().message;
    std::vector<std::string> urls;
    for (auto const& entry : (*scope)->allow)
        urls.push_back(entry.url);
    EXPECT_EQ(urls, (std::vector<std::string> { "mailto:*", "tel:*", "http://*", "https://*" }));
    EXPECT_TRUE((*scope)->deny.empty());

    auto again = authority->globalScope<UrlEntry>("opener", readUrlEntry);
    ASSERT_TRUE(again);
    // Equal addresses prove that the second read got the same converted object. Equal contents
    // could also come from converting again.
    EXPECT_EQ(again->get(), scope->get()) << "converted once and kept";

    // A plugin without a global scope gives an empty scope and not an error.
    auto none = authority->globalScope<UrlEntry>("window", readUrlEntry);
    ASSERT_TRUE(none);
    EXPECT_TRUE((*none)->allow.empty() && (*none)->deny.empty());

    auto grants = authority->resolveAccess("plugin:opener|open_url", "main", "main", LocalOrigin {});
    ASSERT_TRUE(grants);
    // The built-in grant of open_url has no scope identifier, so its command scope is empty. The
    // four global URLs aren't mixed in, and a caller that needs both scopes must read both.
    auto commandScope = authority->commandScope<UrlEntry>(*grants, readUrlEntry);
    ASSERT_TRUE(commandScope);
    EXPECT_TRUE(commandScope->allow.empty() && commandScope->deny.empty());
}

// A small table with what the built-in one lacks: remote grants, denials, web view patterns and
// command scopes.
constexpr std::string_view kMain[] = { "main" };
constexpr std::string_view kAnyWindow[] = { "*" };
// The question mark stands for exactly one character: tool-1 matches and tool-12 doesn't.
constexpr std::string_view kTools[] = { "tool-?" };
// Matches one digit after the dash: panel-2 fits and panel-x doesn't.
constexpr std::string_view kPanels[] = { "panel-[0-9]" };
// The order is part of the test data. A local page in window main and web view panel-1 matches the
// second and third grants, so scope 2 must come out before scope 1. The first grant is for remote
// pages and doesn't count for local ones, although its window pattern fits any label.
constexpr GrantData kOpenGrants[] = {
    { .remote = true, .urlPattern = "https://*.example.org/*", .windows = kAnyWindow, .webViews = {}, .scopeId = 1 },
    { .remote = false, .urlPattern = "", .windows = kTools, .webViews = kPanels, .scopeId = 2 },
    { .remote = false, .urlPattern = "", .windows = kMain, .webViews = {}, .scopeId = 1 },
};
constexpr GrantData kLocalMain[] = { { .remote = false, .urlPattern = "", .windows = kMain, .webViews = {}, .scopeId = std::nullopt } };
// The first open grant covers this site too, so a request from it shows that a denial wins over a
// matching grant.
constexpr GrantData kBadSite[] = { { .remote = true, .urlPattern = "https://bad.example.org/*", .windows = kAnyWindow, .webViews = {}, .scopeId = std::nullopt } };
constexpr GrantData kBrokenScope[] = { { .remote = false, .urlPattern = "", .windows = kMain, .webViews = {}, .scopeId = 3 } };
constexpr CommandGrantsData kAllowed[] = {
    { .command = "greet", .grants = kLocalMain },
    { .command = "plugin:files|open", .grants = kOpenGrants },
    { .command = "plugin:files|read", .grants = kLocalMain },
    { .command = "plugin:files|scan", .grants = kBrokenScope },
};
// The read entry denies exactly what the allowed table grants for that command, which leaves
// nobody able to call it.
constexpr CommandGrantsData kDenied[] = {
    { .command = "plugin:files|open", .grants = kBadSite },
    { .command = "plugin:files|read", .grants = kLocalMain },
};
// The letters differ between scopes so that a merged list can be compared as one short string.
constexpr std::string_view kScope1Allow[] = { R"({"url":"a"})", R"({"url":"b"})" };
constexpr std::string_view kScope1Deny[] = { R"({"url":"c"})" };
constexpr std::string_view kScope2Allow[] = { R"({"url":"d"})" };
// 42 is valid JSON, so the table loads, but readUrlEntry rejects it. It stands second so that one
// good value is read before the failure.
constexpr std::string_view kScope3Allow[] = { R"({"url":"e"})", "42" };
constexpr CommandScopeData kCommandScopes[] = {
    { .id = 1, .scope = { .allow = kScope1Allow, .deny = kScope1Deny } },
    { .id = 2, .scope = { .allow = kScope2Allow, .deny = {} } },
    { .id = 3, .scope = { .allow = kScope3Allow, .deny = {} } },
};
constexpr std::string_view kGlobalAllow[] = { R"({"url":"f"})", R"("not an entry")" };
constexpr GlobalScopeData kGlobalScopes[] = { { .plugin = "files", .scope = { .allow = kGlobalAllow, .deny = {} } } };
// With applicationPermissions true, names without the plugin: prefix, such as greet and other, are
// checked too. The built-in table has it false.
constexpr ResolvedCommandTableData kFixture {
    .allowed = kAllowed, .denied = kDenied, .commandScopes = kCommandScopes, .globalScopes = kGlobalScopes, .applicationPermissions = true
};

// Faults in the data surface in fromData, so the message is taken from there. This form of create
// takes a finished table and returns the pointer directly, with no result to unwrap.
std::shared_ptr<AccessAuthority> fixtureAuthority()
{
    auto table = ResolvedCommandTable::fromData(kFixture);
    EXPECT_TRUE(table) << table.error().message;
    return AccessAuthority::create(std::move(*table), {});
}

TEST(AccessAuthorityTest, FixtureTableMatchesContextsLabelsAndDenials)
{
    auto const authority = fixtureAuthority();
    struct Case {
        char const* command;
        char const* window;
        char const* webView;
        Origin origin;
        char const* outcome;
    } const cases[] = {
        { "plugin:files|open", "anything", "x", remote("https://a.example.org/"), "allowed 1" },
        { "plugin:files|open", "main", "main", remote("https://a.example.org/"), "allowed 1" },
        { "plugin:files|open", "main", "main", remote("https://example.org/"), "refused" },
        { "plugin:files|open", "main", "main", remote("http://a.example.org/"), "refused" },
        { "plugin:files|open", "main", "main", remote("https://bad.example.org/x"), "refused" },
        { "plugin:files|open", "main", "main", LocalOrigin {}, "allowed 1" },
        { "plugin:files|open", "tool-1", "panel-2", LocalOrigin {}, "allowed 1" },
        { "plugin:files|open", "tool-12", "panel-2", LocalOrigin {}, "allowed 1" },
        { "plugin:files|open", "tool-12", "panel-x", LocalOrigin {}, "refused" },
        { "plugin:files|open", "tool-1", "panel-x", LocalOrigin {}, "allowed 1" },
        { "plugin:files|read", "main", "main", LocalOrigin {}, "refused" },
        { "plugin:files|read", "main", "main", remote("https://a.example.org/"), "refused" },
        { "greet", "main", "main", LocalOrigin {}, "allowed 1" },
        { "greet", "main", "main", remote("https://a.example.org/"), "refused" },
        { "other", "main", "main", LocalOrigin {}, "refused" },
    };
    for (auto const& c : cases) {
        ASSERT_TRUE(authority->appliesTo(c.command));
        auto grants = authority->resolveAccess(c.command, c.window, c.webView, c.origin);
        EXPECT_EQ(grants ? "allowed " + std::to_string(grants->size()) : "refused", c.outcome) << c.command << " " << c.window << " " << c.webView;
    }
    // The channel fetch command stays exempt even when the table demands permissions for
    // application commands.
    EXPECT_FALSE(authority->appliesTo(kChannelFetchCommand));
    EXPECT_TRUE(authority->applicationPermissionsFlag());
}

TEST(AccessAuthorityTest, CommandScopeMergesTheScopesOfTheKeptGrants)
{
    auto const authority = fixtureAuthority();
    // A local page in a window matched by two grants keeps both, in stored order.
    auto grants = authority->resolveAccess("plugin:files|open", "main", "panel-1", LocalOrigin {});
    ASSERT_TRUE(grants);
    ASSERT_EQ(grants->size(), 2u);
    // The grant with scope 2 is reached through panel-1, although the window main doesn't fit
    // tool-?.
    EXPECT_EQ(*grants->front()->scopeId, 2u);
    auto scope = authority->commandScope<UrlEntry>(*grants, readUrlEntry);
    ASSERT_TRUE(scope) << scope.error().message;
    auto urls = [](auto const& entries) {
        std::string out;
        for (auto const& e : entries)
            out += e.url;
        return out;
    };
    // Scope 2 gives d and scope 1 gives a and b, joined in the order of the grants. Scope 2 denies
    // nothing, so c from scope 1 is the whole deny list.
    EXPECT_EQ(urls(scope->allow), "dab");
    EXPECT_EQ(urls(scope->deny), "c");
}

TEST(AccessAuthorityTest, RejectedScopeValueFailsThatReadAndCachesNothing)
{
    auto const authority = fixtureAuthority();
    auto grants = authority->resolveAccess("plugin:files|scan", "main", "main", LocalOrigin {});
    ASSERT_TRUE(grants);
    int reads = 0;
    // Counting the calls of the converter shows whether a result was kept between two reads.
    auto counting = [&](nlohmann::json const& value) {
        ++reads;
        return readUrlEntry(value);
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto scope = authority->commandScope<UrlEntry>(*grants, counting);
        ASSERT_FALSE(scope);
        EXPECT_EQ(scope.error().message, "a URL scope entry needs a `url` text, not 42");
    }
    // Each attempt reads the good value and then 42, so two attempts make 2 * 2 = 4. A kept value
    // or a kept error would give a lower count.
    EXPECT_EQ(reads, 4) << "read again on the second invocation";

    auto global = authority->globalScope<UrlEntry>("files", readUrlEntry);
    ASSERT_FALSE(global);
    EXPECT_EQ(global.error().message, R"(a URL scope entry needs a `url` text, not "not an entry")");

    // Another plugin reading the same values into its own entry type does not share the cache.
    auto texts = authority->globalScope<std::string>("files", [](nlohmann::json const& v) -> Result<std::string> { return v.dump(); });
    // The failure for UrlEntry must not stick to the plugin as a whole: a converter that takes any
    // JSON gets both values.
    ASSERT_TRUE(texts);
    EXPECT_EQ((*texts)->allow.size(), 2u);
}

TEST(AccessAuthorityTest, KeepsEveryMatchingGrantInStoredOrderHoweverMany)
{
    // More grants than a check keeps in place, some of which do not match, and a command that is
    // only denied: the index and the kept list must neither lose nor reorder any.
    static constexpr std::string_view kOther[] = { "other" };
    // For a local page with both labels main, the second grant fails on its window and the fourth
    // on its context. The sixth is kept through its web view pattern, though its window doesn't
    // match. That leaves scopes 1 to 6 in order, and 9 marks the grants that must not appear.
    static constexpr GrantData kMany[] = {
        { .remote = false, .urlPattern = "", .windows = kMain, .webViews = {}, .scopeId = 1 },
        { .remote = false, .urlPattern = "", .windows = kOther, .webViews = {}, .scopeId = 9 },
        { .remote = false, .urlPattern = "", .windows = kAnyWindow, .webViews = {}, .scopeId = 2 },
        { .remote = true, .urlPattern = "https://*.example.org/*", .windows = kMain, .webViews = {}, .scopeId = 9 },
        { .remote = false, .urlPattern = "", .windows = kMain, .webViews = {}, .scopeId = 3 },
        { .remote = false, .urlPattern = "", .windows = kOther, .webViews = kMain, .scopeId = 4 },
        { .remote = false, .urlPattern = "", .windows = kAnyWindow, .webViews = {}, .scopeId = 5 },
        { .remote = false, .urlPattern = "", .windows = kMain, .webViews = {}, .scopeId = 6 },
    };
    // Each identifier used by a grant needs an entry here, even an empty one, because fromData
    // fails on an identifier it can't find.
    static constexpr CommandScopeData kScopes[] = {
        { .id = 1, .scope = {} }, { .id = 2, .scope = {} }, { .id = 3, .scope = {} }, { .id = 4, .scope = {} },
        { .id = 5, .scope = {} }, { .id = 6, .scope = {} }, { .id = 9, .scope = {} },
    };
    // The names run from plugin:p0|c to plugin:p199|c, so plugin:p200|c further down is the first
    // that has no entry.
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i)
        names.push_back("plugin:p" + std::to_string(i) + "|c");
    std::vector<CommandGrantsData> allowed;
    for (auto const& name : names)
        allowed.push_back({ .command = name, .grants = kMany });
    CommandGrantsData const denied[] = { { .command = "plugin:only|denied", .grants = kLocalMain } };
    auto table = ResolvedCommandTable::fromData({ .allowed = allowed, .denied = denied, .commandScopes = kScopes, .globalScopes = {}, .applicationPermissions = false });
    ASSERT_TRUE(table) << table.error().message;
    auto const authority = AccessAuthority::create(std::move(*table), {});

    for (auto const& name : names) {
        auto grants = authority->resolveAccess(name, "main", "main", LocalOrigin {});
        ASSERT_TRUE(grants) << name;
        std::vector<std::uint64_t> scopes;
        for (auto const* grant : *grants)
            scopes.push_back(*grant->scopeId);
        EXPECT_EQ(scopes, (std::vector<std::uint64_t> { 1, 2, 3, 4, 5, 6 })) << name;
        EXPECT_EQ(grants->front(), &authority->table().allowed.at(name).front());

        // The copy is taken before the move so that the moved list has something to be compared
        // with. Reading the source afterwards is intended, since being empty then is part of what
        // the list type promises.
        auto copy = *grants;
        auto moved = std::move(*grants);
        EXPECT_TRUE(copy == moved && copy.size() == 6u);
        EXPECT_TRUE(grants->empty()) << "a moved-from list is empty";
    }
    EXPECT_FALSE(authority->resolveAccess("plugin:only|denied", "main", "main", LocalOrigin {}));
    EXPECT_FALSE(authority->resolveAccess("plugin:p200|c", "main", "main", LocalOrigin {}));
    // For a remote page the picture turns round: just the fourth grant fits, and its scope 9 is
    // the one left.
    auto remoteGrants = authority->resolveAccess("plugin:p1|c", "main", "main", remote("https://a.example.org/"));
    ASSERT_TRUE(remoteGrants);
    ASSERT_EQ(remoteGrants->size(), 1u);
    EXPECT_EQ(*remoteGrants->front()->scopeId, 9u);
}

TEST(AccessAuthorityTest, TableWithABrokenPatternOrScopeIdentifierFails)
{
    // The bracket is never closed, so the label pattern can't be read.
    static constexpr std::string_view kBrokenWindow[] = { "main-[" };
    static constexpr GrantData kBadLabel[] = { { .remote = false, .urlPattern = "", .windows = kBrokenWindow, .webViews = {}, .scopeId = std::nullopt } };
    static constexpr GrantData kBadUrl[] = { { .remote = true, .urlPattern = "https://example.org/?q", .windows = kMain, .webViews = {}, .scopeId = std::nullopt } };
    // Refers to scope 9, while the table built in the loop has no command scopes at all.
    static constexpr GrantData kDangling[] = { { .remote = false, .urlPattern = "", .windows = kMain, .webViews = {}, .scopeId = 9 } };
    // The arrays can share this list because each holds one grant. The length is part of an
    // array's type, so one with two grants would not compile here.
    for (auto const* grants : { &kBadLabel, &kBadUrl, &kDangling }) {
        CommandGrantsData const allowed[] = { { .command = "plugin:x|y", .grants = *grants } };
        auto table = ResolvedCommandTable::fromData({ .allowed = allowed, .denied = {}, .commandScopes = {}, .globalScopes = {}, .applicationPermissions = false });
        EXPECT_FALSE(table);
    }
}

}
}
