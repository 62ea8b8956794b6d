/*
 * Proves that the error macros can sit inside ordinary control flow without changing it. Small
 * helpers returning Result run QUORVEL_CHECK and QUORVEL_TRY, and the tests compare the value or
 * the error message that comes out.
 */
#include "core/error.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

Result<void> succeedIf(bool ok, std::string const& message)
{
    if (!ok)
        return fail(message);
    return {};
}

// Which branch ran: a check inside the first branch of an if/else must leave the `else` with
// the `if` it was written for.
Result<std::string> branch(bool first, bool checkPasses)
{
    std::string ran;
    if (first)
        QUORVEL_CHECK(succeedIf(checkPasses, "the check failed"));
    else
        ran = "else";
    if (first)
        ran = "first";
    return ran;
}

Result<int> doubled(Result<int> value)
{
    QUORVEL_TRY(auto taken, std::move(value));
    return taken * 2;
}

TEST(ErrorMacros, ACheckInsideAnIfLeavesItsElseAlone)
{
    // If the macro captured the `else`, the rows with `first` false would give an empty string
    // instead of "else", because nothing else sets `ran` there.
    struct Case {
        bool first;
        bool checkPasses;
        std::string outcome;
    } const cases[] = {
        { true, true, "first" },
        { true, false, "error: the check failed" },
        { false, true, "else" },
        { false, false, "else" },
    };
    for (auto const& test : cases) {
        auto result = branch(test.first, test.checkPasses);
        EXPECT_EQ(result ? *result : "error: " + result.error().message, test.outcome) << test.first << test.checkPasses;
    }
}

TEST(ErrorMacros, TryTakesTheValueOrPassesTheErrorOn)
{
    EXPECT_EQ(doubled(21).value(), 42);
    EXPECT_EQ(doubled(fail("no number")).error().message, "no number");
}

}
}
