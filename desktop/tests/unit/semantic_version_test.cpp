/*
 * Checks which texts parse as semantic versions, into which parts, and that a parsed version
 * prints back as the text it came from.
 */
#include "core/semantic_version.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(SemanticVersionTest, ParsesValidAndRefusesMalformedVersions)
{
    struct Case {
        char const* text;
        bool valid;
        SemanticVersion expected;
    } const cases[] = {
        { "0.1.0", true, { 0, 1, 0, "", "" } },
        { "10.20.30", true, { 10, 20, 30, "", "" } },
        { "1.0.0-alpha.1", true, { 1, 0, 0, "alpha.1", "" } },
        { "1.0.0-rc.1+build.5", true, { 1, 0, 0, "rc.1", "build.5" } },
        { "1.0.0+20130313", true, { 1, 0, 0, "", "20130313" } },
        { "1.0", false, {} },
        { "1.0.0.0", false, {} },
        { "01.0.0", false, {} },
        { "1.a.0", false, {} },
        { "1.0.0-", false, {} },
        { "1.0.0-a..b", false, {} },
        { "", false, {} },
        { "-1.0.0", false, {} },
        { "99999999999999999999.0.0", false, {} },
    };
    for (auto const& c : cases) {
        auto parsed = SemanticVersion::parse(c.text);
        // Stops the test on a mismatch, because the branches below read the value or the error,
        // and only one of them is there.
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(*parsed, c.expected) << c.text;
            // The round trip holds for each valid case because leading zeros, as in 01.0.0, are
            // refused and not dropped.
            EXPECT_EQ(parsed->toString(), c.text);
        } else {
            EXPECT_NE(parsed.error().message.find("is not a semantic version"), std::string::npos);
        }
    }
}

}
}
