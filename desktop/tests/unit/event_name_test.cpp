/*
 * Pins down which event names are accepted and the exact error text for the rest.
 * isValidEventName() gives only a yes or no, while readEventName() takes a JSON value and returns
 * the name or the message the page is told. Type, length and characters are all checked, and
 * length is reported ahead of a bad character.
 */
#include "plugins/event/event_name.h"

#include <gtest/gtest.h>

namespace quorvel::plugins::event {

TEST(EventName, AcceptsLettersNumbersAndTheFourPunctuationMarks)
{
    // There is no minimum length, so the empty name passes. The last two are also property names
    // that JavaScript objects inherit, and they get no special treatment.
    char const* const accepted[] = {
        "",
        "resize",
        "quorvel://close-requested",
        "a-b/c:d_e",
        "Event42",
        "-/:_",
        "événement",
        "Ereignis_Größe",
        "событие",
        "事件",
        "हिन्दी", // with a vowel sign and a virama
        "٣٤٥", // Arabic-Indic digits
        "__proto__",
        "constructor",
    };
    for (auto const* name : accepted) {
        EXPECT_TRUE(isValidEventName(name)) << name;
        // The name comes back byte for byte, without normalisation or trimming.
        EXPECT_EQ(readEventName(name), std::string(name));
    }
}

TEST(EventName, RefusesEverythingElseWithTheExactText)
{
    // Held as std::string so that the row with a NUL keeps all 8 bytes. As a C string it would end
    // at "nul", which is a valid name.
    std::string const refused[] = {
        "my event",
        "a.b",
        "it's",
        "a\"b",
        "a\\b",
        "a\nb",
        "a\u2028b",
        "a\u2029b",
        "tab\t",
        "emoji😀",
        "a;b",
        "</script>",
        std::string("nul\0byte", 8),
        "\xff\xfe",
        "\xc3", // a lead byte without its continuation
        "a\u00a0b", // no-break space
    };
    for (auto const& name : refused) {
        EXPECT_FALSE(isValidEventName(name)) << name;
        // The JSON library stores string bytes without checking them, so malformed UTF-8 reaches
        // the name check unchanged.
        auto const read = readEventName(name);
        ASSERT_FALSE(read) << name;
        EXPECT_EQ(read.error().message, "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    }
}

TEST(EventName, IsAtMost1024BytesLongCountedInBytes)
{
    struct Case {
        std::string name;
        bool accepted;
    } const cases[] = {
        { std::string(1024, 'a'), true },
        { std::string(1025, 'a'), false },
        { std::string(600000, 'a'), false },
        // Two bytes a letter: 512 of them fit, 513 do not.
        { [] { std::string s; for (int i = 0; i < 512; ++i) s += "é"; return s; }(), true },
        { [] { std::string s; for (int i = 0; i < 513; ++i) s += "é"; return s; }(), false },
        // Too long and with a bad character: the length is what the page is told.
        { std::string(1025, ' '), false },
    };
    for (auto const& [name, accepted] : cases) {
        EXPECT_EQ(isValidEventName(name), accepted) << name.size();
        auto const read = readEventName(name);
        EXPECT_EQ(bool(read), accepted) << name.size();
        if (!accepted) {
            EXPECT_EQ(read.error().message, "Event name must be at most 1024 bytes long.") << name.size();
        }
    }
}

TEST(EventName, AnythingButAStringIsATypeError)
{
    struct Case {
        nlohmann::json value;
        char const* message;
    };
    // Only the integer row quotes its value; the others name the type, with arrays called sequence
    // and objects called map.
    Case const cases[] = {
        { 5, "invalid type: integer `5`, expected a string" },
        { nullptr, "invalid type: null, expected a string" },
        { nlohmann::json::array(), "invalid type: sequence, expected a string" },
        { nlohmann::json::object(), "invalid type: map, expected a string" },
    };
    for (auto const& [value, message] : cases) {
        auto const read = readEventName(value);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message, message);
    }
}

TEST(EventName, ShellEventsShareOnePrefixEndingInSchemeSeparator)
{
    auto const name = shellEventName("close-requested");
    EXPECT_EQ(name, "quorvel://close-requested");
    EXPECT_TRUE(isValidEventName(name));
    // An empty suffix yields the bare prefix, 10 characters here, and the start of the resize
    // event's name has to equal it.
    EXPECT_EQ(shellEventName("resize").substr(0, shellEventName("").size()), shellEventName(""));
    EXPECT_TRUE(shellEventName("").ends_with("://"));
}

}
