#pragma once

#include "bridge/access/character_class.h"
#include "core/error.h"

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::plugins::opener {

// Whether a wildcard may match a "." that begins a file name.
enum class LeadingDot { MatchedByWildcards, OnlyLiteral };

// A pattern over absolute paths: "*" matches any run of characters within one file name, "**"
// any run across "/", "?" one character other than "/", "[...]" one character of a class
// ("[a-z]", "[!0-9]" or "[^0-9]" negated), "\" makes the next character literal. The whole
// path must match, case-sensitively, character by character (UTF-8; other bytes one at a time).
class PathPattern {
public:
    static Result<PathPattern> parse(std::string_view pattern);

    bool matches(std::string_view path, LeadingDot) const;

private:
    enum class TokenKind { Character, AnyCharacter, Class, AnyRunInName, AnyRun };
    struct Token {
        TokenKind kind;
        char32_t character = 0;
        std::size_t classIndex = 0;
    };
    std::vector<Token> m_tokens;
    std::vector<bridge::CharacterClass> m_classes;
};

// `text` with every pattern character escaped, so that it matches only itself.
std::string escapePathPattern(std::string_view text);

// An absolute path with "." and ".." components and repeated or trailing "/" resolved by the
// text alone ("/a/./b/../c/" → "/a/c"; ".." above the root stays at the root).
std::string lexicallyNormal(std::string_view absolutePath);

// Which paths may be opened: those that some allowed pattern matches and no denied pattern
// matches, denied winning.
class FileSystemScope {
public:
    // Fails with the first pattern that does not parse.
    static Result<FileSystemScope> create(std::span<std::string const> allowed, std::span<std::string const> denied, LeadingDot);

    // Relative paths are never allowed: they would be read against this process's working
    // directory, which means nothing to a page. A path is checked with its "." and ".."
    // resolved, and, when it exists, as its canonical form too, so that neither ".." nor a
    // symbolic link leads out of an allowed directory or into a denied one.
    bool allows(std::string_view path) const;

private:
    bool allowsNormalPath(std::string_view) const;

    std::vector<PathPattern> m_allowed;
    std::vector<PathPattern> m_denied;
    LeadingDot m_leadingDot = LeadingDot::OnlyLiteral;
};

}
