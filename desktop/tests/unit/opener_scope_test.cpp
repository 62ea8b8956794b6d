/*
 * Tests how the opener decides whether a URL or path may be opened, and with which application.
 * JSON entries are read into URL or path entries, the command's and the global lists are combined,
 * and checkUrl or checkPath then passes the request or returns the refusal text. Deny entries win
 * over allow entries, and with no fitting allow entry the request is refused. URLs are matched as
 * the text that was sent, while paths are normalised and links followed first. URL patterns are
 * parsed when an entry is read, path patterns when a path is checked.
 */
#include "bridge/access/access_authority.h"
#include "plugins/opener/opener_scope.h"
#include "plugins/opener/scope_entry.h"

#include "tests/unit/temporary_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quorvel::plugins::opener {
namespace {

using Json = nlohmann::json;
using Entries = bridge::ScopeEntries<ScopeEntry>;

// A fixed table, so results do not depend on the machine's folders. DOWNLOAD contains pattern
// characters on purpose, to show that they are escaped, and names left out, such as DESKTOP,
// resolve to nothing.
BaseDirectories const kDirectories(BaseDirectories::Table {
    { "HOME", "/home/ada" },
    { "DOWNLOAD", "/home/ada/Down[loads]*" },
    { "APPDATA", "/home/ada/.local/share/com.tamberlinlabs.quorvel.desktop" },
});

// Reads an entry that is expected to be valid. On failure the test is marked failed and a default
// path entry is returned, so the caller can carry on.
ScopeEntry entry(Json const& value)
{
    auto read = readScopeEntry(value, kDirectories);
    // read.error() is evaluated only when the expectation fails, because the macro skips the
    // streamed text otherwise.
    EXPECT_TRUE(read) << value.dump() << ": " << read.error().message;
    return read ? *read : ScopeEntry { PathScopeEntry {} };
}

Entries entries(std::initializer_list<Json> allow, std::initializer_list<Json> deny = {})
{
    Entries read;
    // Order is kept, though the tests' outcomes depend on which list an entry is in.
    for (auto const& value : allow)
        read.allow.push_back(entry(value));
    for (auto const& value : deny)
        read.deny.push_back(entry(value));
    return read;
}

// "allowed", or the failure's text.
std::string urlOutcome(OpenerScope const& scope, std::string const& url, std::optional<std::string> const& with = std::nullopt)
{
    // No `with` asks for the default handler. An empty string is a different request: it names an
    // application, and shows in the refusal as a trailing " with ".
    auto checked = checkUrl(scope, url, with);
    return checked ? "allowed" : checked.error().message;
}

// By default a wildcard does not match a leading dot, so "*" misses ".hidden" unless a test passes
// MatchedByWildcards.
std::string pathOutcome(OpenerScope const& scope, std::string const& path, std::optional<std::string> const& with = std::nullopt,
    LeadingDot leadingDot = LeadingDot::OnlyLiteral)
{
    auto checked = checkPath(scope, path, with, leadingDot);
    return checked ? "allowed" : checked.error().message;
}

// The opener's global scope as the built-in access tables hold it.
TEST(OpenerScopeTest, TheBuiltInScopeAllowsTheFourSchemesWithTheDefaultHandlerOnly)
{
    auto authority = bridge::AccessAuthority::create();
    ASSERT_TRUE(authority) << authority.error().message;
    // The authority holds raw JSON and knows nothing of the opener's entry types, so it is given
    // the function that reads them.
    auto const read = [](Json const& value) { return readScopeEntry(value, kDirectories); };
    auto global = (*authority)->globalScope<ScopeEntry>("opener", read);
    ASSERT_TRUE(global) << global.error().message;
    ASSERT_EQ((*global)->allow.size(), 4u);
    EXPECT_TRUE((*global)->deny.empty());
    // An empty command scope, so the outcomes below come from the four global entries alone.
    auto const scope = combineScopes({}, **global);

    struct Case {
        std::string url;
        std::optional<std::string> with;
        std::string outcome;
    } const cases[] = {
        { "mailto:ada@example.org", {}, "allowed" },
        { "tel:+44 20 7946 0000", {}, "allowed" },
        { "http://example.org/", {}, "allowed" },
        { "https://developer.mozilla.org/en-US/docs/Web/JavaScript", {}, "allowed" },
        { "https://example.org/a b?c=d#e", {}, "allowed" },
        { "mailto:", {}, "allowed" },
        // The text as sent: nothing is parsed, lower-cased or trimmed first.
        { "HTTPS://example.org/", {}, "Not allowed to open url HTTPS://example.org/" },
        { "Https://example.org/", {}, "Not allowed to open url Https://example.org/" },
        { "MAILTO:ada@example.org", {}, "Not allowed to open url MAILTO:ada@example.org" },
        { " https://example.org/", {}, "Not allowed to open url  https://example.org/" },
        { "https:/example.org/", {}, "Not allowed to open url https:/example.org/" },
        { "https:example.org", {}, "Not allowed to open url https:example.org" },
        { "file:///etc/passwd", {}, "Not allowed to open url file:///etc/passwd" },
        { "ftp://example.org/", {}, "Not allowed to open url ftp://example.org/" },
        { "javascript:alert(1)", {}, "Not allowed to open url javascript:alert(1)" },
        { "-x", {}, "Not allowed to open url -x" },
        { "", {}, "Not allowed to open url " },
        // Every entry has the default rule: naming any application is refused, "inAppBrowser"
        // too, because it is dropped only after the check.
        { "https://example.org/", "firefox", "Not allowed to open url https://example.org/ with firefox" },
        { "https://example.org/", "inAppBrowser", "Not allowed to open url https://example.org/ with inAppBrowser" },
        { "https://example.org/", "", "Not allowed to open url https://example.org/ with " },
        { "mailto:ada@example.org", "thunderbird", "Not allowed to open url mailto:ada@example.org with thunderbird" },
        // "*" takes any character: control characters and malformed UTF-8 pass the scope and go
        // to the launcher as one argument.
        { "https://example.org/\n\t\x01", {}, "allowed" },
        { "https://example.org/\xff\xfe", {}, "allowed" },
        { std::string("https://a\0b", 11), {}, "allowed" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(urlOutcome(scope, c.url, c.with), c.outcome) << c.url;
}

TEST(OpenerScopeTest, DenyEntriesWinAndCommandEntriesComeWithGlobalOnes)
{
    // Both scopes hold allow and deny entries, so the cases show each list taking effect across
    // the boundary between command and global.
    Entries const command = entries({ { { "url", "https://docs.example.org/*" } } }, { { { "url", "https://*/private/*" } } });
    Entries const global = entries({ { { "url", "https://*" } }, { { "path", "/srv/*" } } }, { { { "url", "https://evil.example/*" } } });
    auto const scope = combineScopes(command, global);
    // One allow entry from the command and two from the global scope; one deny entry from each.
    // Combining adds the lists together and does not let one replace the other.
    ASSERT_EQ(scope.allow.size(), 3u);
    ASSERT_EQ(scope.deny.size(), 2u);

    struct Case {
        char const* url;
        bool allowed;
    } const cases[] = {
        { "https://docs.example.org/guide", true },
        { "https://example.org/", true },
        { "https://evil.example", true },  // the deny pattern wants a "/" after the host
        { "https://evil.example/", false },
        { "https://evil.example/x", false },
        { "https://docs.example.org/private/x", false },  // a command deny beats a command allow
        { "https://example.org/private/", false },
        { "/srv/file", false },  // path entries never match a URL
        { "http://example.org/", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(urlOutcome(scope, c.url) == "allowed", c.allowed) << c.url;

    // With no entries at all the answer is a refusal, so an empty scope never means unrestricted.
    EXPECT_EQ(urlOutcome(combineScopes({}, {}), "https://example.org/"), "Not allowed to open url https://example.org/");
}

TEST(OpenerScopeTest, ApplicationRules)
{
    // Null accepts just the default handler, true accepts anything, and false accepts nothing, not
    // even the default. A name accepts exactly that text, with case and spaces counting, and does
    // not cover the default handler: "firefox" with no `with` is false.
    struct Case {
        Json app;
        std::optional<std::string> with;
        bool matches;
    } const cases[] = {
        { nullptr, std::nullopt, true },
        { nullptr, "firefox", false },
        { nullptr, "", false },
        { true, std::nullopt, true },
        { true, "firefox", true },
        { false, std::nullopt, false },
        { false, "firefox", false },
        { "firefox", "firefox", true },
        { "firefox", "Firefox", false },
        { "firefox", "firefox ", false },
        { "firefox", std::nullopt, false },
        { "inAppBrowser", "inAppBrowser", true },
        { "", "", true },
        { "", std::nullopt, false },
    };
    for (auto const& c : cases) {
        // Takes a pointer so that a missing member, passed as nullptr further down, can be told
        // from a JSON value.
        auto const rule = ApplicationRule::read(&c.app);
        ASSERT_TRUE(rule) << c.app.dump();
        EXPECT_EQ(rule->matches(c.with), c.matches) << c.app.dump() << " with " << c.with.value_or("(none)");

        // The same through a URL entry, where the rule decides along with the pattern.
        Json value { { "url", "https://*" } };
        // Null is left out of the entry, so this half covers an absent member while the direct
        // read above covers an explicit null.
        if (!c.app.is_null())
            value["app"] = c.app;
        auto const scope = entries({ value });
        // The URL fits the pattern in every case, so the application rule alone decides the
        // outcome.
        EXPECT_EQ(urlOutcome(combineScopes(scope, {}), "https://example.org/", c.with) == "allowed", c.matches) << value.dump();
    }
    // An absent member gives the same rule as null: default handler only.
    auto const absent = ApplicationRule::read(nullptr);
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->kind, ApplicationRule::Kind::DefaultHandler);

    // A wrong type is an error and does not fall back to the default rule. Numbers are quoted in
    // the message, while lists and maps are named by kind.
    std::pair<Json, char const*> const refused[] = {
        { 5, "scope entry member `app`: invalid type: integer `5`, expected null, a boolean or an application name" },
        { 1.5, "scope entry member `app`: invalid type: floating point `1.5`, expected null, a boolean or an application name" },
        { Json::array({ "firefox" }), "scope entry member `app`: invalid type: sequence, expected null, a boolean or an application name" },
        { Json::object(), "scope entry member `app`: invalid type: map, expected null, a boolean or an application name" },
    };
    for (auto const& [value, message] : refused) {
        auto const rule = ApplicationRule::read(&value);
        ASSERT_FALSE(rule) << value.dump();
        EXPECT_EQ(rule.error().message, message);
    }
}

TEST(OpenerScopeTest, ReaderTakesTheFirstShapeThatFitsAndSaysWhyNoneDoes)
{
    // `url` is tried before `path`, whatever their order in the JSON. A `url` that is not text
    // makes the reader go on to `path`, but a text `url` settles the shape: "[z-a]" fails with its
    // pattern error even though a valid `path` stands beside it. Unknown members are ignored.
    struct Case {
        Json value;
        char const* shape;  // "url", "path", or the failure's text
    } const cases[] = {
        { { { "url", "https://*" } }, "url" },
        { { { "url", "https://*" }, { "app", true } }, "url" },
        { { { "url", "https://*" }, { "app", nullptr } }, "url" },
        { { { "url", "https://*" }, { "path", "/srv/*" } }, "url" },
        { { { "url", 5 }, { "path", "/srv/*" } }, "path" },
        { { { "path", "/srv/*" }, { "description", "ignored" } }, "path" },
        { { { "url", "[a" } }, "url pattern `[a` has an unclosed character class" },
        { { { "url", "[z-a]" }, { "path", "/srv" } }, "url pattern `[z-a]` has a reversed range in a character class" },
        { { { "url", "https://*" }, { "app", 5 } },
            "scope entry member `app`: invalid type: integer `5`, expected null, a boolean or an application name" },
        { { { "path", "/srv" }, { "app", "x" }, { "url", "https://*" }, }, "url" },
        { { { "path", "/srv" }, { "app", Json::array() } },
            "scope entry member `app`: invalid type: sequence, expected null, a boolean or an application name" },
        { Json::object(), "scope entry fits no shape: expected a map with a text `url` or `path`, found {}" },
        { { { "url", 5 } }, "scope entry fits no shape: expected a map with a text `url` or `path`, found {\"url\":5}" },
        { { { "path", nullptr } }, "scope entry fits no shape: expected a map with a text `url` or `path`, found {\"path\":null}" },
        { "https://*", "scope entry fits no shape: expected a map with a text `url` or `path`, found \"https://*\"" },
        { nullptr, "scope entry fits no shape: expected a map with a text `url` or `path`, found null" },
        { Json::array({ "https://*" }), "scope entry fits no shape: expected a map with a text `url` or `path`, found [\"https://*\"]" },
    };
    for (auto const& c : cases) {
        auto const read = readScopeEntry(c.value, kDirectories);
        // The kind of entry and the error text share one column, so a case that fails where it
        // should succeed shows the reader's message.
        std::string const shape = !read ? read.error().message : std::holds_alternative<UrlScopeEntry>(*read) ? "url" : "path";
        EXPECT_EQ(shape, c.shape) << c.value.dump();
    }
}

TEST(OpenerScopeTest, PathEntriesResolveTheirBaseDirectoryWhenRead)
{
    // A base directory is recognised only at the start, and its name runs up to the next "/":
    // "$HOMEWORK" is not "$HOME" followed by "WORK", and "/srv/$HOME" stays as it is. nullopt
    // means the entry was read without error but holds no path, so it matches none.
    struct Case {
        char const* path;
        std::optional<std::string> resolved;
    } const cases[] = {
        { "$HOME/Documents/*", "/home/ada/Documents/*" },
        { "$HOME", "/home/ada" },
        { "$HOME/", "/home/ada/" },
        { "$APPDATA/**", "/home/ada/.local/share/com.tamberlinlabs.quorvel.desktop/**" },
        // The directory's own characters are never wildcards.
        { "$DOWNLOAD/*", "/home/ada/Down\\[loads\\]\\*/*" },
        { "/srv/$HOME", "/srv/$HOME" },
        { "relative/*", "relative/*" },
        { "$HOMEWORK/*", std::nullopt },
        { "$home/*", std::nullopt },
        { "$DESKTOP/*", std::nullopt },  // not a directory of this desktop
        { "$", std::nullopt },
        { "$/x", std::nullopt },
    };
    for (auto const& c : cases) {
        auto const read = entry({ { "path", c.path } });
        // Checked before use, because an entry of the wrong kind would give a null pointer.
        auto const* path = std::get_if<PathScopeEntry>(&read);
        ASSERT_NE(path, nullptr) << c.path;
        EXPECT_EQ(path->path, c.resolved) << c.path;
    }
}

using test::TemporaryDirectory;

TEST(OpenerScopeTest, PathScopeRules)
{
    // The two flags are the results with OnlyLiteral and with MatchedByWildcards. Dots and doubled
    // slashes are resolved before matching, so "docs/sub/../a.txt" is judged as "docs/a.txt", and
    // ".." at the root stays at the root. "?" takes one character and not one byte, so it matches
    // the two bytes "\xc3\xa9", but it never takes a "/".
    struct Case {
        char const* allow;
        char const* path;
        bool allowed;
        bool allowedWhenWildcardsTakeDots;
    } const cases[] = {
        { "/home/ada/docs/*", "/home/ada/docs/a.txt", true, true },
        { "/home/ada/docs/*", "/home/ada/docs/sub/a.txt", false, false },  // "*" stays in one name
        { "/home/ada/docs/*", "/home/ada/docs/.hidden", false, true },
        { "/home/ada/docs/*", "/home/ada/docs/a.txt/", true, true },
        { "/home/ada/docs/*", "/home/ada/docs//a.txt", true, true },
        { "/home/ada/docs/*", "/home/ada/docs/./a.txt", true, true },
        { "/home/ada/docs/*", "/home/ada/docs/../secret", false, false },  // is /home/ada/secret
        { "/home/ada/docs/*", "/home/ada/docs/sub/../a.txt", true, true },
        { "/home/ada/docs/*", "/home/ada/docs", false, false },
        { "/home/ada/docs/*", "docs/a.txt", false, false },  // relative
        { "/home/ada/docs/*", "", false, false },
        { "/home/ada/docs/**", "/home/ada/docs/sub/deep/a.txt", true, true },
        { "/home/ada/docs/**", "/home/ada/docs/sub/.git/config", false, true },
        { "/home/ada/docs/**", "/home/ada/docsx", false, false },
        { "/home/ada/docs/.*", "/home/ada/docs/.hidden", true, true },  // a literal dot
        { "/home/ada/**", "/../home/ada/docs/a", true, true },
        { "/home/ada/docs/file?.txt", "/home/ada/docs/file1.txt", true, true },
        { "/home/ada/docs/file?.txt", "/home/ada/docs/file/.txt", false, false },
        { "/home/ada/docs/file?.txt", "/home/ada/docs/file\xc3\xa9.txt", true, true },
        { "/home/ada/docs/[0-9].txt", "/home/ada/docs/7.txt", true, true },
        { "/home/ada/docs/[!0-9].txt", "/home/ada/docs/7.txt", false, false },
        { "/home/ada/docs/a\\*b", "/home/ada/docs/a*b", true, true },
        { "/home/ada/docs/a\\*b", "/home/ada/docs/aXb", false, false },
        { "/home/ada/DOCS/*", "/home/ada/docs/a.txt", false, false },
    };
    for (auto const& c : cases) {
        // Each case gets a scope with a single allow entry, so no other pattern can explain a
        // match.
        auto const scope = entries({ { { "path", c.allow } } });
        auto const combined = combineScopes(scope, {});
        EXPECT_EQ(pathOutcome(combined, c.path) == "allowed", c.allowed) << c.allow << " " << c.path;
        EXPECT_EQ(pathOutcome(combined, c.path, std::nullopt, LeadingDot::MatchedByWildcards) == "allowed", c.allowedWhenWildcardsTakeDots)
            << c.allow << " " << c.path;
    }

    auto const everything = combineScopes(entries({ { { "path", "/**" } } }), {});
    // The lengths keep the NUL inside the strings: 13 for the path, and 38 for the message, which
    // is 25 characters of text plus those 13. The refusal repeats the path in full and does not
    // cut it at the NUL.
    EXPECT_EQ(pathOutcome(everything, std::string("/home/ada/a\0b", 13)), std::string("Not allowed to open path /home/ada/a\0b", 38));
    // A name of 5000 characters exceeds Linux's limit of 255 bytes. Unlike a file that is merely
    // missing, such a path is refused although its text fits the pattern.
    EXPECT_EQ(pathOutcome(everything, "/" + std::string(5000, 'a')), "Not allowed to open path /" + std::string(5000, 'a'));
}

TEST(OpenerScopeTest, PathScopeDeniesWinAndTheRuleOfSomeAllowEntryDecidesTheApplication)
{
    // NOWHERE is not in kDirectories, so those two entries have no path. The deny entry therefore
    // blocks nothing, while the allow entry still contributes its application rule.
    auto const scope = entries(
        {
            { { "path", "$HOME/**" } },
            { { "path", "/srv/media/*" }, { "app", "vlc" } },
            { { "path", "$NOWHERE/**" }, { "app", true } },
        },
        { { { "path", "$HOME/private/**" } }, { { "path", "$NOWHERE/**" } } });
    auto const combined = combineScopes(scope, {});
    // The path and the application are looked for separately among the allow entries. "film.mkv"
    // with no application takes its path from the media entry and its rule from the "$HOME" one;
    // "notes.txt" with "gedit" takes its rule from the "$NOWHERE" entry. "/etc/passwd" has an
    // acceptable application but no fitting path.
    struct Case {
        char const* path;
        std::optional<std::string> with;
        char const* outcome;
    } const cases[] = {
        { "/home/ada/notes.txt", {}, "allowed" },
        { "/home/ada/private/key", {}, "Not allowed to open path /home/ada/private/key" },
        { "/home/ada/public/../private/key", {}, "Not allowed to open path /home/ada/public/../private/key" },
        { "/srv/media/film.mkv", {}, "allowed" },  // the path of one entry and the rule of another
        { "/srv/media/film.mkv", "vlc", "allowed" },
        { "/home/ada/notes.txt", "gedit", "allowed" },  // the entry with no path still allows any app
        { "/etc/passwd", "vlc", "Not allowed to open path /etc/passwd with vlc" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(pathOutcome(combined, c.path, c.with), c.outcome) << c.path;

    // Without an entry that accepts named applications, the same kind of request is refused.
    // "inAppBrowser" counts as a name here too.
    auto const defaultOnly = combineScopes(entries({ { { "path", "$HOME/**" } } }), {});
    EXPECT_EQ(pathOutcome(defaultOnly, "/home/ada/a", "gedit"), "Not allowed to open path /home/ada/a with gedit");
    EXPECT_EQ(pathOutcome(defaultOnly, "/home/ada/a", "inAppBrowser"), "Not allowed to open path /home/ada/a with inAppBrowser");

    // A pattern that does not parse fails the check with its own text.
    auto const broken = combineScopes(entries({ { { "path", "/srv/[a" } } }), {});
    EXPECT_EQ(pathOutcome(broken, "/srv/a"), "path pattern `/srv/[a` has an unclosed character class");
    // The C++ literal holds a single trailing backslash, which escapes nothing. The broken pattern
    // is in the deny list, and the check fails with its text, so a deny entry that cannot be
    // parsed is not skipped.
    auto const unfinished = combineScopes({}, entries({ { { "path", "/srv/" } } }, { { { "path", "/srv\\" } } }));
    EXPECT_EQ(pathOutcome(unfinished, "/srv/a"), "path pattern `/srv\\` ends with an unfinished escape");
}

// Both the path as written and the path it leads to have to be acceptable, so a link cannot be
// used to leave an allowed folder or to enter one from elsewhere.
TEST(OpenerScopeTest, PathScopeFollowsSymbolicLinksOutOfAllowedFolders)
{
    TemporaryDirectory directory;
    std::filesystem::create_directories(directory.path() / "allowed");
    std::filesystem::create_directories(directory.path() / "outside");
    std::filesystem::create_directories(directory.path() / "denied");
    std::ofstream(directory / "outside/secret") << "x";
    std::ofstream(directory / "allowed/plain") << "x";
    std::ofstream(directory / "denied/file") << "x";
    // Two links inside the allowed folder that lead out of it, one to a folder no entry mentions
    // and one to a denied folder; the third leads the other way.
    std::filesystem::create_directory_symlink(directory.path() / "outside", directory.path() / "allowed/escape");
    std::filesystem::create_directory_symlink(directory.path() / "denied", directory.path() / "allowed/into-denied");
    std::filesystem::create_directory_symlink(directory.path() / "allowed", directory.path() / "outside/back");

    // Escaped so that characters in the temporary directory's name are matched literally and not
    // read as wildcards.
    auto const base = escapePathPattern(directory.path().string());
    auto const scope = combineScopes(entries({ { { "path", base + "/allowed/**" } } }, { { { "path", base + "/denied/**" } } }), {});
    EXPECT_EQ(pathOutcome(scope, directory / "allowed/plain"), "allowed");
    EXPECT_NE(pathOutcome(scope, directory / "allowed/escape/secret"), "allowed");
    // Here the target is "denied/file", which the deny entry matches although the path as written
    // does not mention that folder.
    EXPECT_NE(pathOutcome(scope, directory / "allowed/into-denied/file"), "allowed");
    // Written outside but leading inside: the path as written is checked too.
    EXPECT_NE(pathOutcome(scope, directory / "outside/back/plain"), "allowed");
    // Not there (yet): only the text decides.
    EXPECT_EQ(pathOutcome(scope, directory / "allowed/missing"), "allowed");
}

}
}
