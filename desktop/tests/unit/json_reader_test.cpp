/*
 * Runs parseJson() over tables of texts and checks either the parsed value or the exact error
 * message, position included. The tables cover the edges of number ranges, the nesting limit and
 * plain syntax errors. Messages are compared whole, so a change in wording or in how columns are
 * counted fails here even when the right texts are refused.
 */
#include "bridge/ipc/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::bridge {

namespace {

// The inner text sits at the deepest level: nested(2, "1") gives "[[1]]". With no inner text the
// innermost array is empty, which is still valid JSON.
std::string nested(std::size_t depth, std::string_view inner = "")
{
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

}

TEST(JsonReader, ReadsNumbersAtTheEdgesOfTheirRanges)
{
    struct Case {
        std::string text;
        nlohmann::json value;
    } const cases[] = {
        { "1.7976931348623157e308", 1.7976931348623157e308 },
        { "-1.7976931348623157e308", -1.7976931348623157e308 },
        { "4.9406564584124654e-324", 4.9406564584124654e-324 },
        // Underflow reads as zero rather than failing.
        { "1e-400", 0.0 },
        { "-1e-400", -0.0 },
        { "1e-99999999999999999999", 0.0 },
        { "0e99999999999999999999", 0.0 },
        { "18446744073709551615", 18446744073709551615u },
        { "-9223372036854775808", std::int64_t(-9223372036854775807 - 1) },
        // Integers beyond 64 bits become floating point numbers.
        { "18446744073709551616", 18446744073709551616.0 },
        { "-9223372036854775809", -9223372036854775809.0 },
        { "1" + std::string(300, '0'), 1e300 },
    };
    for (auto const& [text, value] : cases) {
        auto parsed = parseJson(text);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error().message;
        // The type is compared separately because nlohmann::json treats an integer and a floating
        // point number of equal value as equal. Without this check, 18446744073709551615 read as a
        // double could go unnoticed.
        EXPECT_EQ(parsed->type(), value.type()) << text;
        EXPECT_EQ(*parsed, value) << text;
    }
}

TEST(JsonReader, RefusesNumbersOutOfRangeWithTheirPosition)
{
    struct Case {
        // The reported column is that of the number's last character, counted from 1 on its own
        // line. In "[1e999]" the number fills columns 2 to 6, so the error is at column 6; after a
        // line break the count starts again.
        std::string text;
        std::string message;
    } const cases[] = {
        { "1e400", "number overflow parsing '1e400' at line 1 column 5" },
        { "-1e400", "number overflow parsing '-1e400' at line 1 column 6" },
        { "1E+309", "number overflow parsing '1E+309' at line 1 column 6" },
        { "[1e999]", "number overflow parsing '1e999' at line 1 column 6" },
        { "{\"a\": [1, 2,\n  1e99999999999999999999]}", "number overflow parsing '1e99999999999999999999' at line 2 column 24" },
        { "1" + std::string(400, '0'), "number overflow parsing '1" + std::string(400, '0') + "' at line 1 column 401" },
        { "[0.2e309, \"after\"]", "number overflow parsing '0.2e309' at line 1 column 8" },
    };
    for (auto const& [text, message] : cases) {
        auto parsed = parseJson(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().message, message) << text;
    }
}

TEST(JsonReader, RefusesNestingDeeperThanTheLimit)
{
    // The depths and columns below are written out for a limit of 128, so changing the constant
    // stops the build here until the cases are worked out again.
    static_assert(kMaxJsonDepth == 128);
    struct Case {
        // Objects and arrays count towards the same limit. In the case with "{\"a\":" before 128
        // brackets, the object is level 1 and takes five columns, so the last opening bracket is
        // level 129 at column 5 + 128 = 133.
        std::string text;
        // Null means that the text has to parse.
        char const* message;
    } const cases[] = {
        { nested(128), nullptr },
        { "{\"a\":" + nested(127) + "}", nullptr },
        // Brackets inside strings are not nesting.
        { nested(128, "\"[[[[{{{{\\\"[[\""), nullptr },
        { nested(129), "recursion limit exceeded at line 1 column 129" },
        { "{\"a\":" + nested(128) + "}", "recursion limit exceeded at line 1 column 133" },
        { "[\"[[\\\"]\",\n" + nested(128) + "]", "recursion limit exceeded at line 2 column 128" },
        // An unterminated text fails on its depth before its end.
        { std::string(1000000, '['), "recursion limit exceeded at line 1 column 129" },
        { std::string(1000000, '{'), "syntax error while parsing object key - unexpected '{'; expected string literal at line 1 column 2" },
        { "[" + std::string(1000000, '{'), "syntax error while parsing object key - unexpected '{'; expected string literal at line 1 column 3" },
        // A syntax error before the depth is reached wins.
        { "[1 2" + nested(200), "syntax error while parsing array - unexpected number literal; expected ']' at line 1 column 4" },
    };
    for (auto const& [text, message] : cases) {
        auto parsed = parseJson(text);
        if (!message) {
            // Some texts are a million characters long, so only their first 40 are printed. The
            // streamed operands are evaluated only when the check fails, so error() is not asked
            // of a successful result.
            EXPECT_TRUE(parsed) << text.substr(0, 40) << ": " << parsed.error().message;
            continue;
        }
        ASSERT_FALSE(parsed) << text.substr(0, 40);
        EXPECT_EQ(parsed.error().message, message) << text.substr(0, 40);
    }
}

TEST(JsonReader, KeepsTheSyntaxErrorTexts)
{
    struct Case {
        std::string text;
        // The column is that of the last character read: 0 for an empty text, 9 for the brace in
        // "{\"name\":}", and 8 for the closing quote after the lone surrogate.
        std::string message;
    } const cases[] = {
        { "", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 0" },
        { "{\"name\":}", "syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal at line 1 column 9" },
        { "[1] 2", "syntax error while parsing value - unexpected number literal; expected end of input at line 1 column 5" },
        { "\"\\ud800\"", "syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; "
                         "last read: '\"\\ud800\"' at line 1 column 8" },
        { "NaN", "syntax error while parsing value - invalid literal; last read: 'N' at line 1 column 1" },
    };
    for (auto const& [text, message] : cases) {
        auto parsed = parseJson(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().message, message) << text;
    }
}

}
