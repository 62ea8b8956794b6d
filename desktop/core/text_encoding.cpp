/*
 * Checks, decodes and repairs UTF-8 and undoes percent escapes. The lead byte gives a sequence's
 * length and the range of its second byte; utf8SequenceLength applies both, and validation, repair
 * and the letter test step through text by the length it returns. A length of 0 means ill-formed,
 * which validation and the letter test refuse and the repair replaces. No state is kept between
 * calls.
 */
#include "core/text_encoding.h"

#include <glib.h>

#include <algorithm>
#include <cstring>

namespace quorvel {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Not 0, which is the value of a real digit.
    return -1;
}

constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";

// How many bytes the lead byte announces (0 for a byte that cannot lead), and the allowed range
// of the second byte, which excludes overlong forms, surrogates and values above U+10FFFF.
struct Lead {
    std::size_t length = 0;
    // The defaults are the range of any continuation byte, so an entry such as { 2 } sets no
    // special limit.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

Lead leadOf(unsigned char byte)
{
    if (byte < 0x80)
        return { 1 };
    if (byte >= 0xC2 && byte <= 0xDF)
        return { 2 };
    if (byte == 0xE0)
        return { 3, 0xA0, 0xBF };
    if (byte == 0xED)
        return { 3, 0x80, 0x9F };
    // Has to come after the test for 0xED, which lies in this range but needs the tighter limit.
    if (byte >= 0xE1 && byte <= 0xEF)
        return { 3 };
    if (byte == 0xF0)
        return { 4, 0x90, 0xBF };
    if (byte == 0xF4)
        return { 4, 0x80, 0x8F };
    if (byte >= 0xF1 && byte <= 0xF3)
        return { 4 };
    // Continuation bytes, 0xC0 and 0xC1 (which could only start overlong forms) and 0xF5 and above
    // end here.
    return {};
}

}

std::string percentDecode(std::string_view text)
{
    if (text.find('%') == std::string_view::npos)
        return std::string(text);
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound leaves room for both digits, so a final "%4" stays as it is. Decoded bytes are
        // not read again: "%2541" becomes "%41". The result may hold any bytes, not just UTF-8.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::size_t utf8SequenceLength(std::string_view bytes, std::size_t at)
{
    // Reads the byte unchecked, so callers keep `at` below the size.
    auto const lead = leadOf(static_cast<unsigned char>(bytes[at]));
    if (lead.length == 0 || at + lead.length > bytes.size())
        return 0;
    for (std::size_t i = 1; i < lead.length; ++i) {
        auto const byte = static_cast<unsigned char>(bytes[at + i]);
        if (byte < (i == 1 ? lead.low : 0x80) || byte > (i == 1 ? lead.high : 0xBF))
            return 0;
    }
    return lead.length;
}

char32_t decodeUtf8Sequence(std::string_view bytes, std::size_t at, std::size_t length)
{
    auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    static constexpr unsigned char kLeadMask[] = { 0, 0x7F, 0x1F, 0x0F, 0x07 };
    // For E2 82 AC the lead gives 2, the next byte makes it 0x82 and the last 0x20AC. The mask is
    // picked by `length`, which must be 1 to 4 as utf8SequenceLength found it, since nothing is
    // checked again here.
    char32_t value = byte(0) & kLeadMask[length];
    for (std::size_t i = 1; i < length; ++i)
        value = (value << 6) | (byte(i) & 0x3F);
    return value;
}

bool isValidUtf8(std::string_view bytes)
{
    // Most text is plain ASCII with the odd other character: 32 bytes at a time without a high
    // bit settle it quickly, and a block with one is read a sequence at a time.
    constexpr std::size_t kBlock = 32;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (at + kBlock <= bytes.size()) {
            std::uint64_t words[kBlock / sizeof(std::uint64_t)];
            // Copied because the text may start at any address, while the words need alignment.
            std::memcpy(words, bytes.data() + at, kBlock);
            if (!((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080u)) {
                at += kBlock;
                continue;
            }
        }
        // A sequence may run past `end` by up to three bytes; the next block then starts behind
        // it, not inside it.
        for (std::size_t const end = std::min(bytes.size(), at + kBlock); at < end;) {
            if (static_cast<unsigned char>(bytes[at]) < 0x80) {
                ++at;
                continue;
            }
            auto const length = utf8SequenceLength(bytes, at);
            if (length == 0)
                return false;
            at += length;
        }
    }
    return true;
}

bool isValidUtf8(std::span<std::uint8_t const> bytes)
{
    return isValidUtf8(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
}

std::string toValidUtf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (auto const length = utf8SequenceLength(bytes, at)) {
            text.append(bytes.substr(at, length));
            at += length;
            continue;
        }
        text.append(kReplacementCharacter);
        // A sequence cut short counts once: its lead byte and the continuation bytes that fit.
        auto const lead = leadOf(static_cast<unsigned char>(bytes[at]));
        ++at;
        // E2 82 41 gives one U+FFFD and then "A", while E0 80 gives two, as 80 is outside the
        // range allowed after E0 and is left for the next round.
        for (std::size_t i = 1; i < lead.length && at < bytes.size(); ++i, ++at) {
            auto const byte = static_cast<unsigned char>(bytes[at]);
            if (byte < (i == 1 ? lead.low : 0x80) || byte > (i == 1 ? lead.high : 0xBF))
                break;
        }
    }
    return text;
}

std::string toValidUtf8(std::span<std::uint8_t const> bytes)
{
    return toValidUtf8(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
}

bool isAlphanumericText(std::string_view text, std::string_view alsoAllowed)
{
    // Empty text passes, as it holds nothing to refuse.
    for (std::size_t at = 0; at < text.size();) {
        auto const length = utf8SequenceLength(text, at);
        if (!length)
            return false;
        auto const c = decodeUtf8Sequence(text, at, length);
        at += length;
        // Only ASCII is looked up, since the cast would cut U+0141 down to "A".
        if (c < 0x80 && alsoAllowed.find(static_cast<char>(c)) != std::string_view::npos)
            continue;
        // GLib's tables give the general category; they are the only thing taken from it here.
        switch (g_unichar_type(c)) {
        case G_UNICODE_UPPERCASE_LETTER:
        case G_UNICODE_LOWERCASE_LETTER:
        case G_UNICODE_TITLECASE_LETTER:
        case G_UNICODE_MODIFIER_LETTER:
        case G_UNICODE_OTHER_LETTER:
        // Vowel signs and viramas are parts of words in many scripts (Devanagari, Thai, …).
        case G_UNICODE_SPACING_MARK:
        case G_UNICODE_NON_SPACING_MARK:
        case G_UNICODE_DECIMAL_NUMBER:
        case G_UNICODE_LETTER_NUMBER:
        case G_UNICODE_OTHER_NUMBER:
            continue;
        default:
            return false;
        }
    }
    return true;
}

}
