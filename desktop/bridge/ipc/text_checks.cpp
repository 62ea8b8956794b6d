#include "bridge/ipc/text_checks.h"

#include <limits>

namespace quorvel::bridge {

namespace {

bool isTokenCharacter(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::size_t skipToken(std::string_view text, std::size_t at)
{
    while (at < text.size() && isTokenCharacter(static_cast<unsigned char>(text[at])))
        ++at;
    return at;
}

std::size_t skipWhitespace(std::string_view text, std::size_t at)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    return at;
}

// Returns the position after a quoted string starting at `at`, or npos when it is unterminated.
std::size_t skipQuoted(std::string_view text, std::size_t at)
{
    for (++at; at < text.size(); ++at) {
        if (text[at] == '\\')
            ++at;
        else if (text[at] == '"')
            return at + 1;
    }
    return std::string_view::npos;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
        return (c | 0x20) - 'a' + 10;
    return -1;
}

// Length of the valid UTF-8 sequence at `at`, or 0 when the bytes there do not start one.
std::size_t validSequenceLength(std::string_view bytes, std::size_t at)
{
    auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char const lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char const c = byte(at + i);
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

}

bool isVisibleHeaderText(std::string_view text)
{
    for (unsigned char c : text) {
        if (c != '\t' && (c < 0x20 || c > 0x7E))
            return false;
    }
    return true;
}

std::optional<std::uint32_t> parseUnsigned32(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::string percentDecodeLossy(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int const high = hexValue(text[i + 1]);
            int const low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    return toUtf8Lossy(bytes);
}

std::string toUtf8Lossy(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (std::size_t length = validSequenceLength(bytes, at)) {
            text.append(bytes.substr(at, length));
            at += length;
            continue;
        }
        text.append("\xEF\xBF\xBD");
        // A truncated sequence counts once: skip the continuation bytes its lead byte announced.
        unsigned char const lead = static_cast<unsigned char>(bytes[at]);
        std::size_t const announced = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xC2 && lead <= 0xDF ? 1 : 0;
        ++at;
        for (std::size_t skipped = 0; skipped < announced && at < bytes.size() && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80; ++skipped)
            ++at;
    }
    return text;
}

bool isWellFormedMediaType(std::string_view text)
{
    std::size_t at = skipToken(text, 0);
    if (at == 0 || at >= text.size() || text[at] != '/')
        return false;
    std::size_t const subtypeStart = ++at;
    at = skipToken(text, at);
    if (at == subtypeStart)
        return false;
    while (true) {
        at = skipWhitespace(text, at);
        if (at == text.size())
            return true;
        if (text[at] != ';')
            return false;
        at = skipWhitespace(text, at + 1);
        std::size_t const nameStart = at;
        at = skipToken(text, at);
        if (at == nameStart || at >= text.size() || text[at] != '=')
            return false;
        ++at;
        if (at < text.size() && text[at] == '"') {
            at = skipQuoted(text, at);
            if (at == std::string_view::npos)
                return false;
        } else {
            std::size_t const valueStart = at;
            at = skipToken(text, at);
            if (at == valueStart)
                return false;
        }
    }
}

bool isValidHeaderName(std::string_view name)
{
    if (name.empty())
        return false;
    for (unsigned char c : name) {
        if (!isTokenCharacter(c))
            return false;
    }
    return true;
}

bool isValidHeaderValue(std::string_view value)
{
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return false;
    }
    return true;
}

}
