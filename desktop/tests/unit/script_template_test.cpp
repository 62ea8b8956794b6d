/*
 * Checks that a script template has its known placeholders replaced in one pass, and that unknown
 * or unfinished ones stay as they are.
 */
#include "bridge/ipc/script_template.h"

#include <gtest/gtest.h>

namespace quorvel::bridge {

TEST(ScriptTemplate, FillsKnownPlaceholdersInOnePass)
{
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // In "@@ @@A@@" the lone marker must not pair up with the one that opens A, or A would be left
    // unfilled.
    Case const cases[] = {
        { "f(@@A@@, @@B@@)", "f(1, two)" },
        { "@@A@@@@A@@", "11" },
        { "no placeholders", "no placeholders" },
        { "", "" },
        { "@@UNKNOWN@@ @@A@@", "@@UNKNOWN@@ 1" },
        { "@@ @@A@@", "@@ 1" },
        { "trailing @@", "trailing @@" },
        { "@@A", "@@A" },
        // A value is never searched again: B's value names A, which stays as text.
        { "@@B@@ then @@C@@", "two then @@A@@" },
    };
    for (auto const& [text, expected] : cases)
        EXPECT_EQ(fillScriptTemplate(text, { { "@@A@@", "1" }, { "@@B@@", "two" }, { "@@C@@", "@@A@@" } }), expected) << text;
}

}
