#include "core/text_encoding.h"

#include <glib.h>

#include <cstring>
#include <memory>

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
    return -1;
}

struct GFree {
    void operator()(char* text) const { g_free(text); }
};

}

std::string percentDecode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

bool isValidUtf8(std::span<std::uint8_t const> bytes)
{
    // Most pages are plain ASCII: eight bytes at a time without a high bit settle it quickly.
    std::size_t ascii = 0;
    for (std::uint64_t word; ascii + sizeof word <= bytes.size(); ascii += sizeof word) {
        std::memcpy(&word, bytes.data() + ascii, sizeof word);
        if (word & 0x8080808080808080u)
            break;
    }
    auto const rest = bytes.subspan(ascii);
    // GLib counts NUL as invalid here; such text takes the slower path, which keeps it.
    return rest.empty() || g_utf8_validate_len(reinterpret_cast<char const*>(rest.data()), rest.size(), nullptr);
}

std::string toValidUtf8(std::string_view bytes)
{
    // NUL is valid UTF-8, but GLib counts it as invalid when given a length: the text is made
    // valid piece by piece between the NULs, which are kept.
    std::string valid;
    valid.reserve(bytes.size());
    while (true) {
        auto const end = bytes.find('\0');
        auto const piece = bytes.substr(0, end);
        if (!piece.empty()) {
            std::unique_ptr<char, GFree> made(g_utf8_make_valid(piece.data(), static_cast<gssize>(piece.size())));
            valid += made.get();
        }
        if (end == std::string_view::npos)
            return valid;
        valid += '\0';
        bytes.remove_prefix(end + 1);
    }
}

std::string toValidUtf8(std::span<std::uint8_t const> bytes)
{
    return toValidUtf8(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
}

bool isAlphanumericText(std::string_view text, std::string_view alsoAllowed)
{
    if (text.empty())
        return true;
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr))
        return false;
    for (char const* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at)) {
        auto const c = g_utf8_get_char(at);
        if (c < 0x80 && alsoAllowed.find(static_cast<char>(c)) != std::string_view::npos)
            continue;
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
