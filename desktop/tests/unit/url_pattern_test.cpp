/*
 * Exercises pattern parsing and matching through fixed tables, a work count and seeded random
 * input. A pattern text goes through UrlPattern::parse and an address through Url::parse, and both
 * results are checked before being dereferenced, because either can fail. The matcher then gives a
 * yes or no and, through an optional second argument, a count of its steps. The tests share no
 * state, so they can run in any order.
 */
#include "bridge/access/url_pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

namespace quorvel::bridge {
namespace {

TEST(UrlPatternTest, MatchesSchemeHostPortAndPath)
{
    // Near misses sit beside hits to pin down each rule. A pattern without a port accepts https on
    // its default port but not 8443, and one without a path accepts only "/". "*." spans several
    // host labels, as in a.b.example.org, yet needs at least one, while ":sub" takes exactly one.
    // Scheme and host ignore case; the path does not. A port of "*" also accepts an address that
    // names no port.
    struct Case {
        char const* pattern;
        char const* url;
        bool matches;
    } const cases[] = {
        { "https://chat.example.org/*", "https://chat.example.org/", true },
        { "https://chat.example.org/*", "https://chat.example.org/rooms/1?x=2#y", true },
        { "https://chat.example.org/*", "http://chat.example.org/", false },
        { "https://chat.example.org/*", "https://chat.example.org.evil.net/", false },
        { "https://chat.example.org/*", "https://evil.net/chat.example.org/", false },
        { "https://chat.example.org/*", "https://chat.example.org:8443/", false },
        { "https://chat.example.org:443/*", "https://chat.example.org/a", true },
        { "HTTPS://Chat.Example.ORG/*", "https://chat.example.org/a", true },
        { "https://chat.example.org", "https://chat.example.org/", true },
        { "https://chat.example.org", "https://chat.example.org/a", false },
        { "https://chat.example.org/", "https://chat.example.org/a", false },
        { "https://*.example.org/*", "https://a.b.example.org/x", true },
        { "https://*.example.org/*", "https://example.org/x", false },
        { "https://:sub.example.org/*", "https://a.example.org/x", true },
        { "https://:sub.example.org/*", "https://a.b.example.org/x", false },
        { "https://example.org/rooms/:room", "https://example.org/rooms/42", true },
        { "https://example.org/rooms/:room", "https://example.org/rooms/42/x", false },
        { "https://example.org/rooms/:room", "https://example.org/rooms/", false },
        { "https://example.org/Rooms/*", "https://example.org/rooms/1", false },
        { "*://example.org/*", "http://example.org/x", true },
        { "*://example.org/*", "wss://example.org/x", true },
        { "http://127.0.0.1:*/*", "http://127.0.0.1:8123/x", true },
        { "http://127.0.0.1:*/*", "http://127.0.0.1/x", true },
        { "http://127.0.0.1:8123/*", "http://127.0.0.1:8124/x", false },
        { "http://[::1]:8080/*", "http://[::1]:8080/x", true },
        { "http://[\\:\\:1]/*", "http://[::1]/x", true },
        { "https://example.org/a\\*b", "https://example.org/a*b", true },
        { "https://example.org/a\\*b", "https://example.org/axb", false },
        { "https://example.org/a%20b", "https://example.org/a%20b", true },
    };
    for (auto const& c : cases) {
        auto pattern = UrlPattern::parse(c.pattern);
        // The streamed message is evaluated only when the assertion fails, so error() is not
        // called on a successful parse.
        ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error().message;
        auto url = Url::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(pattern->matches(*url), c.matches) << "pattern `" << c.pattern << "` url `" << c.url << "`";
    }
}

TEST(UrlPatternTest, RefusesWhatItWouldMatchTooWidely)
{
    // Refused forms include a missing scheme or host, user info, a query or fragment, groups,
    // braces, name modifiers, a malformed port and a trailing lone backslash.
    for (char const* text : {
             "", "example.org/*", "://example.org/", "https://", "https:///path",
             "https://user@example.org/*", "https://example.org/*?q=1", "https://example.org/#top",
             "https://example.org/(\\d+)", "https://example.org/{a}", "https://example.org/:id?",
             "https://example.org/:id+", "https://example.org:8x/", "https://example.org:/",
             "ht tps://example.org/", "https://example.org/a\\" }) {
        EXPECT_FALSE(UrlPattern::parse(text)) << text;
    }
}

// The work is counted in positions looked at: each part of the pattern passes over the address
// once, so it grows with the address's length and no faster.
TEST(UrlPatternTest, LongPathsWithManyWildcardsStayLinear)
{
    auto pattern = UrlPattern::parse("https://example.org/*a*a*a*a*a*a*a*a*a*b");
    ASSERT_TRUE(pattern);
    auto stepsFor = [&](std::size_t length, bool match) {
        // Without the final "b" the mismatch shows only at the end of a long run of "a", where a
        // backtracking matcher would retry many ways of sharing the letters among the wildcards.
        auto url = Url::parse("https://example.org/" + std::string(length, 'a') + (match ? "b" : ""));
        // ASSERT_TRUE would not compile here: it returns without a value, and this lambda returns
        // a count.
        EXPECT_TRUE(url);
        std::size_t steps = 0;
        EXPECT_EQ(pattern->matches(*url, steps), match) << length;
        EXPECT_LE(steps, 2 * pattern->text().size() * (url->serialized().size() + 1)) << length;
        return steps;
    };
    std::size_t const shortSteps = stepsFor(10000, false);
    std::size_t const longSteps = stepsFor(20000, false);
    // A counter stuck at zero would pass the upper bounds, so this lower bound shows that work is
    // really counted.
    EXPECT_GT(shortSteps, 10000u);
    // Doubling the path may at most double the steps, plus a small allowance that depends on the
    // pattern alone. Quadratic work would come out near four times as much.
    EXPECT_LE(longSteps, 2 * shortSteps + 2 * pattern->text().size());
    stepsFor(20000, true);
}

// Random path patterns checked against the regular expressions the URL Pattern standard compiles
// them to ("*" → ".*", ":name" → "[^/]+"). A name is always followed by "/", so that it ends there
// and carries no modifier.
TEST(UrlPatternTest, PathMatchingAgreesWithTheStandardsRegularExpressions)
{
    struct Piece {
        char const* pattern;
        char const* regex;
    } const pieces[] = { { "/", "/" }, { "a", "a" }, { "*", ".*" }, { ":id/", "[^/]+/" }, { "\\*", "\\*" } };
    // The fixed seed produces the same sequence on each run, so a failure can be repeated.
    std::mt19937 random(3);
    for (int i = 0; i < 3000; ++i) {
        std::string path = "/";
        std::string regex = "/";
        for (auto n = random() % 6; n > 0; --n) {
            auto const& piece = pieces[random() % std::size(pieces)];
            path += piece.pattern;
            regex += piece.regex;
        }
        std::string urlPath = "/";
        for (auto n = random() % 8; n > 0; --n)
            urlPath += "a/*"[random() % 3];
        auto pattern = UrlPattern::parse("https://example.org" + path);
        ASSERT_TRUE(pattern) << path;
        auto url = Url::parse("https://example.org" + urlPath);
        ASSERT_TRUE(url) << urlPath;
        // regex_match must cover the whole path, as the pattern must. It reads the parsed path, so
        // both sides judge the same text.
        EXPECT_EQ(pattern->matches(*url), std::regex_match(url->path(), std::regex(regex))) << "pattern `" << path << "` path `" << urlPath << "`";
    }
}

TEST(UrlPatternTest, ArbitraryTextParsesOrFailsWithoutHarm)
{
    std::mt19937 random(13);
    auto url = Url::parse("https://a.example.org:8443/x/y");
    ASSERT_TRUE(url);
    int parsed = 0;
    for (int i = 0; i < 5000; ++i) {
        // Odd rounds begin with a scheme so that more of the texts get past the first checks.
        std::string text = i % 2 ? "https://" : "";
        // The modulus must equal the number of characters in the literal; 19 would also draw its
        // terminating null.
        for (auto n = random() % 24; n > 0; --n)
            text += "*:/\\[]@?#{}()+.ax9"[random() % 18];
        auto pattern = UrlPattern::parse(text);
        if (!pattern) {
            EXPECT_TRUE(pattern.error().message.starts_with("URL pattern `" + text + "` ")) << pattern.error().message;
            continue;
        }
        ++parsed;
        EXPECT_EQ(pattern->text(), text);
        // Both checks are needed: npos is the largest size_t, so it would pass the test for a
        // non-empty scheme.
        EXPECT_GT(text.find("://"), 0u) << text;
        EXPECT_NE(text.find("://"), std::string::npos) << text;
        std::size_t steps = 0;
        // The answer is ignored, since only the bound on the work matters for arbitrary patterns.
        pattern->matches(*url, steps);
        EXPECT_LE(steps, 2 * (text.size() + 1) * (url->serialized().size() + 1)) << text;
    }
    EXPECT_GT(parsed, 0) << "no generated text reached the matcher";
}

}
}
