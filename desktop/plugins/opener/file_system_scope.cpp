/*
 * Decides whether a path is covered by allowed patterns and by no denied one. PathPattern::parse
 * turns pattern text into tokens, and matches runs those tokens over a path one code point at a
 * time. FileSystemScope compiles its lists when it is created, so a malformed pattern is reported
 * then and not during a check. allows tests the path normalised by its text first and then, if
 * realpath can resolve it, the canonical path; both must pass.
 */
#include "plugins/opener/file_system_scope.h"

#include "bridge/access/utf8_cursor.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

namespace quorvel::plugins::opener {

namespace {

// Must include every character that PathPattern::parse treats specially. Escaping "]" as well does
// no harm, since parse takes any escaped character literally.
constexpr std::string_view kPatternCharacters = "*?[]\\";

}

Result<PathPattern> PathPattern::parse(std::string_view pattern)
{
    PathPattern parsed;
    std::size_t position = 0;
    while (position < pattern.size()) {
        switch (pattern[position]) {
        case '*':
            // Two or more stars collapse into one token: "a***b" gives a character, one AnyRun and
            // a character.
            if (position + 1 < pattern.size() && pattern[position + 1] == '*') {
                while (position < pattern.size() && pattern[position] == '*')
                    ++position;
                parsed.m_tokens.push_back({ .kind = TokenKind::AnyRun });
            } else {
                ++position;
                parsed.m_tokens.push_back({ .kind = TokenKind::AnyRunInName });
            }
            break;
        case '?':
            ++position;
            parsed.m_tokens.push_back({ .kind = TokenKind::AnyCharacter });
            break;
        case '[': {
            bridge::CharacterClass characterClass;
            auto end = bridge::CharacterClass::parse("path pattern", pattern, position + 1, characterClass);
            if (!end)
                return std::unexpected(end.error());
            position = *end;
            // The index is taken before the class is appended, so it is the position the class is
            // about to get.
            parsed.m_tokens.push_back({ .kind = TokenKind::Class, .classIndex = parsed.m_classes.size() });
            parsed.m_classes.push_back(std::move(characterClass));
            break;
        }
        case '\\':
            // Steps over the backslash so that the default case reads the next character as a
            // literal, even if it is "*" or "[".
            if (++position == pattern.size())
                return fail("path pattern `" + std::string(pattern) + "` ends with an unfinished escape");
            [[fallthrough]];
        default:
            parsed.m_tokens.push_back({ .kind = TokenKind::Character, .character = bridge::readCodePoint(pattern, position) });
        }
    }
    return parsed;
}

// All possible positions in the pattern are followed at once, so the work is bounded by path
// length times token count, and patterns with many stars cause no backtracking.
bool PathPattern::matches(std::string_view path, LeadingDot leadingDot) const
{
    // The tokens as a nondeterministic automaton: state i means the first i tokens have matched
    // the text read so far. The runs may match nothing, so reaching one also reaches the next.
    std::size_t const accepting = m_tokens.size();
    std::vector<char> active(accepting + 1, 0);
    std::vector<char> next(accepting + 1, 0);
    auto const close = [&](std::vector<char>& states) {
        // Going upwards lets one pass carry a state through neighbouring runs: with "**" followed
        // by "?" and then "*", state 0 also activates 1, but 2 waits for a character.
        for (std::size_t i = 0; i < accepting; ++i) {
            bool const run = m_tokens[i].kind == TokenKind::AnyRun || m_tokens[i].kind == TokenKind::AnyRunInName;
            if (states[i] && run)
                states[i + 1] = 1;
        }
    };
    active[0] = 1;
    close(active);

    bool startOfName = true;
    std::size_t position = 0;
    while (position < path.size()) {
        char32_t const character = bridge::readCodePoint(path, position);
        bool const separator = character == U'/';
        bool const hidden = startOfName && character == U'.' && leadingDot == LeadingDot::OnlyLiteral;
        std::ranges::fill(next, 0);
        bool any = false;
        for (std::size_t i = 0; i < accepting; ++i) {
            if (!active[i])
                continue;
            auto const& token = m_tokens[i];
            bool advance = false;
            bool stay = false;
            switch (token.kind) {
            case TokenKind::Character:
                advance = token.character == character;
                break;
            case TokenKind::AnyCharacter:
                advance = !separator && !hidden;
                break;
            case TokenKind::Class:
                // The separator is ruled out before the class is asked, because a negated class
                // such as [!0-9] would otherwise accept "/".
                advance = !separator && !hidden && m_classes[token.classIndex].contains(character);
                break;
            case TokenKind::AnyRunInName:
                // A run consumes the character by staying in its state; close supplies the step
                // past it.
                stay = !separator && !hidden;
                break;
            case TokenKind::AnyRun:
                stay = !hidden;
                break;
            }
            if (advance)
                next[i + 1] = 1;
            if (stay)
                next[i] = 1;
            any = any || advance || stay;
        }
        // With no state left, the remaining text cannot produce a match.
        if (!any)
            return false;
        close(next);
        active.swap(next);
        startOfName = separator;
    }
    // Only the state after the last token counts, so a pattern that covers just the beginning of
    // the path fails.
    return active[accepting] != 0;
}

std::string escapePathPattern(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    // Going byte by byte is enough: the pattern characters are ASCII, and no byte of a multi-byte
    // UTF-8 sequence is.
    for (char const c : text) {
        if (kPatternCharacters.find(c) != std::string_view::npos)
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string lexicallyNormal(std::string_view absolutePath)
{
    std::vector<std::string_view> names;
    std::size_t start = 0;
    // A start equal to the size yields one last empty name, which is dropped; this is how a
    // trailing "/" disappears.
    while (start <= absolutePath.size()) {
        auto end = absolutePath.find('/', start);
        if (end == std::string_view::npos)
            end = absolutePath.size();
        auto const name = absolutePath.substr(start, end - start);
        if (name == "..") {
            if (!names.empty())
                names.pop_back();
        } else if (!name.empty() && name != ".") {
            // The views point into absolutePath, which must therefore outlive the joining below.
            names.push_back(name);
        }
        start = end + 1;
    }
    std::string normal;
    for (auto const name : names) {
        normal += '/';
        normal += name;
    }
    return normal.empty() ? "/" : normal;
}

Result<FileSystemScope> FileSystemScope::create(std::span<std::string const> allowed, std::span<std::string const> denied, LeadingDot leadingDot)
{
    FileSystemScope scope;
    scope.m_leadingDot = leadingDot;
    // Each list of texts is paired with the member it fills, so both are parsed by the same loop.
    for (auto const& [texts, into] : { std::pair { allowed, &scope.m_allowed }, std::pair { denied, &scope.m_denied } }) {
        for (auto const& text : texts) {
            auto pattern = PathPattern::parse(text);
            if (!pattern)
                return std::unexpected(pattern.error());
            into->push_back(std::move(*pattern));
        }
    }
    return scope;
}

bool FileSystemScope::allowsNormalPath(std::string_view path) const
{
    auto const matches = [&](PathPattern const& pattern) { return pattern.matches(path, m_leadingDot); };
    // With no allowed pattern nothing is allowed, even if nothing is denied.
    return !std::ranges::any_of(m_denied, matches) && std::ranges::any_of(m_allowed, matches);
}

bool FileSystemScope::allows(std::string_view path) const
{
    // No file has a longer name, and a NUL would cut the name the system sees.
    if (!path.starts_with('/') || path.size() >= PATH_MAX || path.find('\0') != std::string_view::npos)
        return false;
    if (!allowsNormalPath(lexicallyNormal(path)))
        return false;
    std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(std::string(path).c_str(), nullptr), &std::free);
    return !canonical || allowsNormalPath(canonical.get());
}

}
