#include "bridge/access/utf8_cursor.h"

namespace quorvel::bridge {

namespace {

constexpr char32_t kMalformedByteBase = 0x110000;

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

}

char32_t readCodePoint(std::string_view text, std::size_t& position)
{
    auto const lead = static_cast<unsigned char>(text[position]);
    auto const malformed = [&] {
        ++position;
        return kMalformedByteBase + lead;
    };
    if (lead < 0x80) {
        ++position;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return malformed();
    }
    if (position + length > text.size())
        return malformed();
    for (std::size_t i = 1; i < length; ++i) {
        auto const byte = static_cast<unsigned char>(text[position + i]);
        if (!isContinuation(byte))
            return malformed();
        value = (value << 6) | (byte & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return malformed();
    position += length;
    return value;
}

}
