/*
 * Checks the Z85 encoder against fixed vectors, and generated invoke keys for length, uniqueness
 * and exact matching.
 */
#include "core/invoke_key.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace quorvel {

TEST(Z85, EncodesTheReferenceVector)
{
    std::array<std::uint8_t, 8> const bytes { 0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B };
    EXPECT_EQ(z85Encode(bytes), "HelloWorld");
    // 0xFFFFFFFF is 4294967295, whose base 85 digits are 82, 23, 54, 12 and 0, which the Z85
    // alphabet writes as "%nSc0".
    std::array<std::uint8_t, 4> const extremes { 0xFF, 0xFF, 0xFF, 0xFF };
    EXPECT_EQ(z85Encode(extremes), "%nSc0");
    std::array<std::uint8_t, 4> const zero {};
    EXPECT_EQ(z85Encode(zero), "00000");
}

TEST(InvokeKey, IsTwentyCharactersAndDifferentEachTime)
{
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        auto key = InvokeKey::generate();
        ASSERT_TRUE(key);
        EXPECT_EQ(key->text().size(), 20u);
        seen.insert(key->text());
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(InvokeKey, MatchesOnlyItself)
{
    auto key = InvokeKey::generate();
    ASSERT_TRUE(key);
    std::string const text = key->text();
    EXPECT_TRUE(key->matches(text));
    std::string changedLast = text;
    // The replacement has to differ from the character it replaces: a final 'a' becomes 'b', and
    // anything else becomes 'a'.
    changedLast.back() = changedLast.back() == 'a' ? 'b' : 'a';
    for (std::string const& other : { std::string(), text.substr(0, 19), text + "x", changedLast, std::string(20, '0') })
        EXPECT_FALSE(key->matches(other)) << other;
}

}
