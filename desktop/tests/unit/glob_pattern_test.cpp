#include "bridge/access/glob_pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

namespace quorvel::bridge {
namespace {

TEST(GlobPatternTest, MatchesWholeLabelsCaseSensitively)
{
    struct Case {
        char const* pattern;
        char const* label;
        bool matches;
    } const cases[] = {
        { "main", "main", true },
        { "main", "Main", false },
        { "main", "main2", false },
        { "main", "mai", false },
        { "main", "", false },
        { "", "", true },
        { "*", "", true },
        { "*", "anything at all", true },
        { "main-*", "main-", true },
        { "main-*", "main-settings", true },
        { "main-*", "other-settings", false },
        { "*-view", "a-b-view", true },
        { "*-view", "a-b-view-2", false },
        { "a*b*c", "abc", true },
        { "a*b*c", "axxbyyc", true },
        { "a*b*c", "axxbyyca", false },
        { "a**c", "abc", true },
        { "?", "a", true },
        { "?", "", false },
        { "?", "ab", false },
        { "w?n", "win", true },
        { "?", "\xc3\xa9", true },  // é is one character
        { "??", "\xc3\xa9", false },
        { "[abc]", "b", true },
        { "[abc]", "d", false },
        { "[a-c]x", "cx", true },
        { "[a-c]x", "Cx", false },
        { "[!a-c]", "d", true },
        { "[!a-c]", "a", false },
        { "[^0-9]", "x", true },
        { "[]]", "]", true },
        { "[!]]", "]", false },
        { "[a-]", "-", true },
        { "[-a]", "-", true },
        { "[*]", "*", true },
        { "[*]", "x", false },
        { "window-[0-9]*", "window-7-x", true },
        { "window-[0-9]*", "window-x", false },
        { "*\xff", "a\xff", true },  // malformed UTF-8 still matches byte for byte
        { "?", "\xff", true },
        { "\xc3", "\xc3\xa9", false },
    };
    for (auto const& c : cases) {
        auto pattern = GlobPattern::parse(c.pattern);
        ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error().message;
        EXPECT_EQ(pattern->matches(c.label), c.matches) << "pattern `" << c.pattern << "` label `" << c.label << "`";
    }
}

TEST(GlobPatternTest, RefusesBrokenClasses)
{
    for (char const* text : { "[abc", "main-[", "[]", "[!", "[z-a]" }) {
        auto pattern = GlobPattern::parse(text);
        EXPECT_FALSE(pattern) << text;
    }
}

TEST(GlobPatternTest, ManyStarsDoNotBlowUp)
{
    auto pattern = GlobPattern::parse(std::string(40, '*') + "a*a*a*a*a*a*a*a*b");
    ASSERT_TRUE(pattern);
    EXPECT_FALSE(pattern->matches(std::string(5000, 'a')));
    EXPECT_TRUE(pattern->matches(std::string(5000, 'a') + "b"));
}

// Random patterns over a small alphabet, checked against the same pattern written as a regular
// expression, so that backtracking over several stars is exercised beyond the hand-picked cases.
TEST(GlobPatternTest, AgreesWithARegularExpressionOnRandomPatterns)
{
    struct Piece {
        char const* glob;
        char const* regex;
    } const pieces[] = { { "a", "a" }, { "b", "b" }, { "*", ".*" }, { "?", "." }, { "[ab]", "[ab]" }, { "[!a]", "[^a]" }, { "[b-c]", "[b-c]" } };
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
        std::string glob;
        std::string regex;
        for (auto n = random() % 7; n > 0; --n) {
            auto const& piece = pieces[random() % std::size(pieces)];
            glob += piece.glob;
            regex += piece.regex;
        }
        std::string label;
        for (auto n = random() % 9; n > 0; --n)
            label += "abc"[random() % 3];
        auto pattern = GlobPattern::parse(glob);
        ASSERT_TRUE(pattern) << glob;
        EXPECT_EQ(pattern->matches(label), std::regex_match(label, std::regex(regex))) << "pattern `" << glob << "` label `" << label << "`";
    }
}

TEST(GlobPatternTest, ArbitraryBytesParseOrFailWithoutHarm)
{
    std::mt19937 random(11);
    for (int i = 0; i < 5000; ++i) {
        std::string text;
        for (auto n = random() % 24; n > 0; --n)
            text += static_cast<char>("*?[]!^-a\xc3\xa9\xff"[random() % 12]);
        auto pattern = GlobPattern::parse(text);
        if (pattern)
            pattern->matches(text);
    }
}

}
}
