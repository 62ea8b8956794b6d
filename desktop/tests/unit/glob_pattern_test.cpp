/*
 * Tests the glob matcher for labels in three ways: against tables of chosen patterns, against
 * std::regex on random patterns, and against an upper bound on the work done. A pattern is parsed
 * first, which can fail only on a broken character class, and is then matched against whole
 * labels. The overload of matches with a second argument reports its work there, and the tests
 * hold that count to pattern length times label length.
 */
#include "bridge/access/glob_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>

namespace quorvel::bridge {
namespace {

TEST(GlobPatternTest, MatchesWholeLabelsCaseSensitively)
{
    // A pattern has to cover the whole label: "a*b*c" fails on "axxbyyca" because of the final a.
    // Stars must be able to give way, as in "*-view" on "a-b-view", where the star has to run past
    // the first dash. A "]" directly after "[" or "[!" is a member of the class, and so is a dash
    // at either end. Characters are decoded as UTF-8, so "?" takes both bytes of é, while a lone
    // "\xc3" does not match half of it.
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
    // "[]" is unclosed because its "]" counts as the first member, and "[z-a]" is a range that
    // runs backwards.
    for (char const* text : { "[abc", "main-[", "[]", "[!", "[z-a]" }) {
        auto pattern = GlobPattern::parse(text);
        EXPECT_FALSE(pattern) << text;
    }
}

// The work is counted in characters looked at: a matcher that backtracks into every star would
// take about 5000^8 of them here.
TEST(GlobPatternTest, ManyStarsDoNotBlowUp)
{
    auto pattern = GlobPattern::parse(std::string(40, '*') + "a*a*a*a*a*a*a*a*b");
    ASSERT_TRUE(pattern);
    // The count is asked of the pattern, so the bounds hold however a run of stars is stored.
    std::size_t const tokens = pattern->tokenCount();
    for (std::size_t length : { 5000u, 10000u }) {
        std::size_t steps = 0;
        EXPECT_FALSE(pattern->matches(std::string(length, 'a'), steps));
        // The bound allows one look for each pair of pattern position and label position, with
        // both ends included.
        EXPECT_LE(steps, (tokens + 1) * (length + 1)) << length;
        std::size_t stepsWithB = 0;
        EXPECT_TRUE(pattern->matches(std::string(length, 'a') + "b", stepsWithB));
        // The added "b" makes the label one longer, hence length + 2.
        EXPECT_LE(stepsWithB, (tokens + 1) * (length + 2)) << length;
    }

    // With the pattern fixed, twice the label is at most about twice the work.
    std::size_t shortSteps = 0;
    std::size_t longSteps = 0;
    pattern->matches(std::string(5000, 'a'), shortSteps);
    pattern->matches(std::string(10000, 'a'), longSteps);
    // A counter that is never advanced would satisfy the upper bounds, so it has to have moved.
    EXPECT_GT(shortSteps, 0u);
    EXPECT_LE(longSteps, 2 * shortSteps + 2 * (tokens + 1));
}

TEST(GlobPatternTest, BacktrackingIsBoundedByPatternTimesLabel)
{
    // The worst case for one-star backtracking: each "*" retry runs nearly the whole tail again.
    struct Case {
        // In the first row about 1950 star positions each match fifty a's and then fail on the b,
        // roughly 1950 * 51 = 99450 looks. With 52 tokens the bound is 53 * 2001 = 106053, so
        // there is little room for wasted work.
        std::string pattern;
        std::string label;
        bool matches;
    } const cases[] = {
        { "*" + std::string(50, 'a') + "b", std::string(2000, 'a'), false },
        { "*" + std::string(50, 'a') + "b", std::string(2000, 'a') + "b", true },
        { "*?*?*?*?*?*?*?*?*?*?c", std::string(3000, 'x'), false },
        { "*[ab]*[!c]*[a-b]*d", std::string(3000, 'a'), false },
    };
    for (auto const& c : cases) {
        auto pattern = GlobPattern::parse(c.pattern);
        ASSERT_TRUE(pattern) << c.pattern;
        std::size_t steps = 0;
        EXPECT_EQ(pattern->matches(c.label, steps), c.matches) << c.pattern;
        EXPECT_LE(steps, (pattern->tokenCount() + 1) * (c.label.size() + 1)) << c.pattern;
    }
}

// Random patterns over a small alphabet, checked against the same pattern written as a regular
// expression, so that backtracking over several stars is exercised beyond the hand-picked cases.
TEST(GlobPatternTest, AgreesWithARegularExpressionOnRandomPatterns)
{
    // Both spellings of a piece mean the same, so joining pieces in parallel keeps the two
    // patterns equivalent: "a*[!a]" goes with "a.*[^a]".
    struct Piece {
        char const* glob;
        char const* regex;
    } const pieces[] = { { "a", "a" }, { "b", "b" }, { "*", ".*" }, { "?", "." }, { "[ab]", "[ab]" }, { "[!a]", "[^a]" }, { "[b-c]", "[b-c]" } };
    // The fixed seed makes each run test the same patterns, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
        std::string glob;
        std::string regex;
        // Zero to six pieces, and below zero to eight letters, so empty patterns and empty labels
        // occur too.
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
        // regex_match requires the whole label to match, as the glob does; regex_search would not
        // be comparable.
        EXPECT_EQ(pattern->matches(label), std::regex_match(label, std::regex(regex))) << "pattern `" << glob << "` label `" << label << "`";
    }
}

TEST(GlobPatternTest, ArbitraryBytesParseOrFailWithoutHarm)
{
    std::mt19937 random(11);
    int parsed = 0;
    for (int i = 0; i < 5000; ++i) {
        std::string text;
        // The literal holds 11 bytes, so index 11 picks its terminating zero and texts can contain
        // NUL. Single bytes of é and a stray \xff also produce malformed UTF-8.
        for (auto n = random() % 24; n > 0; --n)
            text += static_cast<char>("*?[]!^-a\xc3\xa9\xff"[random() % 12]);
        auto pattern = GlobPattern::parse(text);
        // Only a character class can be broken.
        if (text.find('[') == std::string::npos) {
            EXPECT_TRUE(pattern) << text;
        }
        if (!pattern) {
            EXPECT_TRUE(pattern.error().message.starts_with("label pattern `" + text + "` has ")) << pattern.error().message;
            continue;
        }
        ++parsed;
        EXPECT_EQ(pattern->text(), text);
        // A pattern without wildcards or classes is the text itself.
        if (text.find_first_of("*?[") == std::string::npos) {
            EXPECT_TRUE(pattern->matches(text)) << text;
            EXPECT_FALSE(pattern->matches(text + "a")) << text;
        }
        // Dropping the stars gives a label close to the pattern, so matching tends to get further
        // than on unrelated text. The result is not checked, since a class need not match its own
        // spelling: "[a]" does not match the label "[a]". Only the work is bounded.
        std::string label = text;
        label.erase(std::remove(label.begin(), label.end(), '*'), label.end());
        std::size_t steps = 0;
        pattern->matches(label, steps);
        EXPECT_LE(steps, (pattern->tokenCount() + 1) * (label.size() + 1)) << text;
    }
    EXPECT_GT(parsed, 0) << "no generated text reached the matcher";
}

}
}
