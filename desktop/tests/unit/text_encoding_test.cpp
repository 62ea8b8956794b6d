/*
 * Checks the UTF-8 helpers: replacing ill-formed bytes, testing validity, walking a text sequence
 * by sequence, and decoding percent escapes. Replacement and validity are held against each other,
 * since a text is valid exactly when replacing changes nothing in it.
 */
#include "core/text_encoding.h"

#include <gtest/gtest.h>

namespace quorvel {

using namespace std::string_literals;

TEST(TextEncoding, ReplacesEachMaximalIllFormedPartOnce)
{
    // U+FFFD, the replacement character, in UTF-8.
    std::string const replacement = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        std::string text;
    } const cases[] = {
        { "", "" },
        { "plain ascii, long enough for the word path", "plain ascii, long enough for the word path" },
        { "nul \0 kept"s, "nul \0 kept"s },
        { "é 中 😀", "é 中 😀" },
        { "\xff", replacement },
        { "a\x80z", "a" + replacement + "z" },
        // Cut short: the lead byte and the continuation bytes that fit count once.
        { "\xE2\x82", replacement },
        { "\xF0\x9F\x98", replacement },
        { "\xE2\x82x", replacement + "x" },
        // Not a possible second byte: the lead byte alone, then the stray byte.
        { "\xE0\x80\x80", replacement + replacement + replacement },
        { "\xC0\xAF", replacement + replacement },
        { "\xED\xA0\x80", replacement + replacement + replacement },
        { "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement },
        { "\xF5\x80", replacement + replacement },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(toValidUtf8(c.bytes), c.text) << testing::PrintToString(c.bytes);
        // Text that comes back unchanged must be valid, and text that was changed must not be.
        EXPECT_EQ(isValidUtf8(c.bytes), c.bytes == c.text) << testing::PrintToString(c.bytes);
    }
}

TEST(TextEncoding, ValidityDoesNotDependOnWhereInTheTextASequenceFalls)
{
    // The check reads blocks of plain ASCII at once: every sequence, valid or not, is put at
    // every offset across the first blocks, including where it straddles a block's end.
    std::string const sequences[] = { "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xFF", "\x80", "\xE2\x82", "\xF0\x9F\x98", "\xED\xA0\x80" };
    for (auto const& sequence : sequences) {
        // Taken from the sequence alone, so the answer for the longer texts below is known from a
        // different function than the one under test.
        bool const valid = toValidUtf8(sequence) == sequence;
        for (std::size_t offset = 0; offset < 80; ++offset) {
            for (std::size_t tail : { 0, 1, 40 }) {
                std::string const text = std::string(offset, 'a') + sequence + std::string(tail, 'z');
                EXPECT_EQ(isValidUtf8(text), valid) << testing::PrintToString(sequence) << " at " << offset << ", " << tail << " after";
            }
        }
    }
    // The text is 64 + 2 + 29 + 1 = 96 bytes long, and its last byte opens a sequence that nothing
    // follows.
    EXPECT_FALSE(isValidUtf8(std::string(64, 'a') + "\xC3\xA9" + std::string(29, 'b') + "\xC3"));
    // The two bytes of the sequence sit at offsets 95 and 96, on either side of a multiple of 32.
    EXPECT_TRUE(isValidUtf8(std::string(95, 'a') + "\xC3\xA9" + std::string(64, 'b')));
}

TEST(TextEncoding, WalksAndDecodesSequences)
{
    std::string const text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xFF";
    std::vector<char32_t> decoded;
    for (std::size_t at = 0; at < text.size();) {
        auto const length = utf8SequenceLength(text, at);
        // Length 0 means that no well-formed sequence starts here. The walk then steps over one
        // byte itself, or it would never end; 0 stands for that byte in the result.
        if (length == 0) {
            decoded.push_back(0);
            ++at;
            continue;
        }
        decoded.push_back(decodeUtf8Sequence(text, at, length));
        at += length;
    }
    EXPECT_EQ(decoded, std::vector<char32_t>({ U'a', U'é', U'中', U'😀', 0 }));
}

TEST(TextEncoding, PercentDecodesOnlyWholeEscapes)
{
    EXPECT_EQ(percentDecode("a%20b%2fc%C3%A9"), "a b/c\xC3\xA9");
    EXPECT_EQ(percentDecode("100%"), "100%");
    EXPECT_EQ(percentDecode("%4"), "%4");
    // The failed escape is kept as text and the scan goes on after it, so the whole escape that
    // follows is still decoded.
    EXPECT_EQ(percentDecode("%zz%41"), "%zzA");
    // The string literal with the s suffix keeps the NUL as a character; a plain literal would
    // compare as empty.
    EXPECT_EQ(percentDecode("%00"), "\0"s);
}

}
