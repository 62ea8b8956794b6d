/*
 * Turns a glob pattern into tokens once and matches labels against them without recursion.
 * Patterns free of wildcards and classes skip the tokens and are compared as text. Otherwise
 * `matches` walks label and tokens together, remembering only the latest star to fall back to.
 */
#include "bridge/access/glob_pattern.h"

#include "bridge/access/utf8_cursor.h"

#include <algorithm>

namespace quorvel::bridge {

Result<GlobPattern> GlobPattern::parse(std::string_view pattern, std::string_view kind)
{
    GlobPattern glob;
    glob.m_text = std::string(pattern);
    std::size_t position = 0;
    while (position < pattern.size()) {
        switch (pattern[position]) {
        case '*':
            ++position;
            glob.m_isLiteral = false;
            // Adjacent stars collapse into one token, since "a**b" matches just what "a*b" does.
            if (glob.m_tokens.empty() || glob.m_tokens.back().kind != TokenKind::AnyRun)
                glob.m_tokens.push_back({ .kind = TokenKind::AnyRun });
            break;
        case '?':
            ++position;
            glob.m_isLiteral = false;
            glob.m_tokens.push_back({ .kind = TokenKind::AnyCharacter });
            break;
        case '[': {
            CharacterClass characterClass;
            QUORVEL_TRY(auto end, CharacterClass::parse(kind, pattern, position + 1, characterClass));
            position = end;
            glob.m_isLiteral = false;
            // The index is taken before the push below, so it names the slot the class is about to
            // fill.
            glob.m_tokens.push_back({ .kind = TokenKind::Class, .classIndex = glob.m_classes.size() });
            glob.m_classes.push_back(std::move(characterClass));
            break;
        }
        default:
            glob.m_tokens.push_back({ .kind = TokenKind::Character, .character = readCodePoint(pattern, position) });
        }
    }
    return glob;
}

bool GlobPattern::tokenMatches(Token const& token, char32_t character) const
{
    switch (token.kind) {
    case TokenKind::Character:
        return token.character == character;
    case TokenKind::AnyCharacter:
        return true;
    case TokenKind::Class:
        return m_classes[token.classIndex].contains(character);
    // `matches` handles stars itself before calling here.
    case TokenKind::AnyRun:
        return false;
    }
    return false;
}

bool GlobPattern::matches(std::string_view label, std::size_t& steps) const
{
    if (m_isLiteral) {
        steps += label.size();
        return label == m_text;
    }

    // Every token but "*" takes exactly one character, so on a mismatch it is enough to let the
    // latest "*" take one more character and retry from there.
    std::size_t token = 0;
    std::size_t position = 0;
    // The token count stands for "no star seen yet".
    std::size_t starToken = m_tokens.size();
    std::size_t starPosition = 0;
    while (position < label.size()) {
        ++steps;
        // A star first takes nothing; later mismatches make it grow.
        if (token < m_tokens.size() && m_tokens[token].kind == TokenKind::AnyRun) {
            starToken = token++;
            starPosition = position;
            continue;
        }
        std::size_t next = position;
        char32_t const character = readCodePoint(label, next);
        if (token < m_tokens.size() && tokenMatches(m_tokens[token], character)) {
            ++token;
            position = next;
        } else if (starToken < m_tokens.size()) {
            // With "*ab" on "aab", the second "a" fails against "b", so the star takes the first
            // "a" and matching resumes at position 1.
            token = starToken + 1;
            // Called only to move `starPosition` past one whole code point, not one byte.
            readCodePoint(label, starPosition);
            position = starPosition;
        } else {
            return false;
        }
    }
    // The label is used up, and only stars can match nothing: "ab*" fits "ab", but "ab?" does not.
    while (token < m_tokens.size() && m_tokens[token].kind == TokenKind::AnyRun)
        ++token;
    return token == m_tokens.size();
}

}
