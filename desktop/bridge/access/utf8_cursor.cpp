/*
 * Reads text one code point at a time, mapping a malformed byte to its own value past the Unicode
 * range: 0xFF reads as 0x1100FF.
 */
#include "bridge/access/utf8_cursor.h"

#include "core/text_encoding.h"

namespace quorvel::bridge {

namespace {

constexpr char32_t kMalformedByteBase = 0x110000;

}

// `position` must be below text.size(); each call moves it forward by at least one byte.
char32_t readCodePoint(std::string_view text, std::size_t& position)
{
    if (auto const length = utf8SequenceLength(text, position)) {
        char32_t const value = decodeUtf8Sequence(text, position, length);
        position += length;
        return value;
    }
    return kMalformedByteBase + static_cast<unsigned char>(text[position++]);
}

}
