/*
 * Cuts a version text into its parts and joins them back. Parsing takes the build off at the first
 * "+", then the pre-release at the first "-", and splits what is left at two dots, so each cut
 * works on what the one before it left. A fault at any step refuses the whole text, and a parsed
 * version prints as the text it came from.
 */
#include "core/semantic_version.h"

#include <algorithm>
#include <charconv>

namespace quorvel {

namespace {

bool isIdentifierChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-].
bool isIdentifierList(std::string_view text)
{
    if (text.empty())
        return false;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // An empty part means a leading, trailing or doubled dot: "a..b" fails at its second part,
        // "a." at the text after its dot.
        if (part.empty() || !std::all_of(part.begin(), part.end(), isIdentifierChar))
            return false;
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

// from_chars stops at the first non-digit and reports a number above 64 bits, so requiring it to
// reach the end refuses "1x" and "-1". A lone "0" passes but "01" does not. `whole` is only quoted
// in the error.
Result<std::uint64_t> parseNumber(std::string_view text, std::string_view whole)
{
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    bool const leadingZero = text.size() > 1 && text.front() == '0';
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || leadingZero)
        return fail("`" + std::string(whole) + "` is not a semantic version");
    return value;
}

}

Result<SemanticVersion> SemanticVersion::parse(std::string_view text)
{
    SemanticVersion version;
    std::string_view rest = text;
    // The build goes first because it may hold a "-": in "1.2.3+a-b" the build is "a-b" and there
    // is no pre-release.
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        version.build = std::string(rest.substr(plus + 1));
        rest = rest.substr(0, plus);
        if (!isIdentifierList(version.build))
            return fail("`" + std::string(text) + "` is not a semantic version");
    }
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        version.preRelease = std::string(rest.substr(dash + 1));
        rest = rest.substr(0, dash);
        if (!isIdentifierList(version.preRelease))
            return fail("`" + std::string(text) + "` is not a semantic version");
    }
    auto firstDot = rest.find('.');
    auto secondDot = firstDot == std::string_view::npos ? firstDot : rest.find('.', firstDot + 1);
    if (secondDot == std::string_view::npos)
        return fail("`" + std::string(text) + "` is not a semantic version");

    auto major = parseNumber(rest.substr(0, firstDot), text);
    auto minor = parseNumber(rest.substr(firstDot + 1, secondDot - firstDot - 1), text);
    auto patch = parseNumber(rest.substr(secondDot + 1), text);
    if (!major)
        return std::unexpected(major.error());
    if (!minor)
        return std::unexpected(minor.error());
    if (!patch)
        return std::unexpected(patch.error());
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::string SemanticVersion::toString() const
{
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!preRelease.empty())
        text += "-" + preRelease;
    if (!build.empty())
        text += "+" + build;
    return text;
}

}
