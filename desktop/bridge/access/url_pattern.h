#pragma once

#include "core/error.h"
#include "core/url.h"

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::bridge {

// A pattern of page addresses for remote grants, written and matched like a URL Pattern
// constructor string, limited to scheme, host, port and path:
//
//   "https://chat.example.org/*", "https://*.example.org/rooms/:room", "http://127.0.0.1:*/*"
//
// In each part "*" matches any run of characters (none included), ":name" one or more characters
// up to the part's delimiter ("." in the host, "/" in the path), "\" takes the next character as
// it is; everything else is literal. Scheme and host compare in lower case, the path exactly as
// the address carries it (percent-encoded). An omitted port matches the scheme's default port
// only, an omitted path "/" only. Patterns the standard would read as something wider (user
// names, regular expressions, groups, modifiers, search or fragment parts) are refused rather
// than matched loosely.
class UrlPattern {
public:
    static Result<UrlPattern> parse(std::string_view pattern);

    bool matches(Url const& url) const
    {
        std::size_t steps = 0;
        return matches(url, steps);
    }
    // The same, adding to `steps` one for each character position each part of the pattern
    // looks at (and each character a literal compares): linear in the address's length.
    bool matches(Url const&, std::size_t& steps) const;
    std::string const& text() const { return m_text; }

private:
    struct Part {
        enum class Kind { Literal, AnyRun, Segment };
        Kind kind;
        std::string literal;
    };
    struct Component {
        std::vector<Part> parts;
        char delimiter = 0;
        bool matches(std::string_view, std::size_t& steps) const;
    };

    friend struct UrlPatternParser;

    std::string m_text;
    Component m_scheme;
    Component m_host;
    Component m_port;
    Component m_path;
};

}
