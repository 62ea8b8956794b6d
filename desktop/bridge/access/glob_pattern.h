#pragma once

#include "bridge/access/character_class.h"
#include "core/error.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::bridge {

// A glob pattern over labels (or any text): "*" matches any run of characters, "?" one character, "[...]" one character of
// a class ("[a-z]", "[!0-9]" or "[^0-9]" negated, "]" first or "-" first or last for themselves).
// The whole label must match, case-sensitively; characters are UTF-8 code points. Parsed once,
// matched per invocation.
class GlobPattern {
public:
    // `kind` names the pattern in the failure message ("label pattern `[a` has ...").
    static Result<GlobPattern> parse(std::string_view pattern, std::string_view kind = "label pattern");

    bool matches(std::string_view label) const
    {
        std::size_t steps = 0;
        return matches(label, steps);
    }
    // The same, adding to `steps` one for each character of the label looked at: at most
    // (tokens + 1) × (label length + 1), whatever the stars.
    bool matches(std::string_view label, std::size_t& steps) const;
    std::size_t tokenCount() const { return m_tokens.size(); }
    std::string const& text() const { return m_text; }

private:
    enum class TokenKind { Character, AnyCharacter, AnyRun, Class };
    struct Token {
        TokenKind kind;
        char32_t character = 0;
        std::size_t classIndex = 0;
    };
    bool tokenMatches(Token const&, char32_t) const;

    std::string m_text;
    bool m_isLiteral = true;
    std::vector<Token> m_tokens;
    std::vector<CharacterClass> m_classes;
};

}
