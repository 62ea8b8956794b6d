/*
 * Checks header and media type text byte by byte, without building new strings. The skip helpers
 * take a position and return the first one they do not accept, so isWellFormedMediaType() can
 * chain them and knows a part is empty when the position has not moved. Empty text passes as a
 * header value but not as a header name, number or media type.
 */
#include "bridge/ipc/text_checks.h"

#include <limits>

namespace quorvel::bridge {

namespace {

bool isTokenCharacter(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return true;
    // Setting bit 0x20 folds capitals onto small letters ('A' 0x41 becomes 0x61), so one range
    // test serves both cases. Bytes from 0x80 up stay above 'z' and fail.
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
        // A backslash takes the next character with it, so an escaped quote does not end the
        // string. A backslash at the very end leaves the string unterminated.
        if (text[at] == '\\')
            ++at;
        else if (text[at] == '"')
            return at + 1;
    }
    return std::string_view::npos;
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
        // Tested after each digit, so the 64-bit value cannot wrap however long the text is:
        // 4294967295 passes, 4294967296 is refused.
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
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
    // Each round reads one parameter, and the text may end only before a semicolon: "text/html;
    // charset=utf-8" passes, "text/html;" fails for want of a name.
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

// Bytes from 0x80 up pass here, unlike in isVisibleHeaderText(). CR, LF and NUL fail, so a value
// cannot begin another header line.
bool isValidHeaderValue(std::string_view value)
{
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return false;
    }
    return true;
}

}
