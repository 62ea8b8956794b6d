/*
 * Compiles a URL pattern into four lists of parts, for scheme, host, port and path, and matches
 * addresses against them. The parser cuts the text at its delimiters first and only then reads
 * wildcards, names and escapes inside each piece, so unsupported syntax is refused while parsing
 * and matching itself cannot fail. A component without parts matches only empty text, which is how
 * an omitted port is represented. Matching walks each component once per part without backtracking
 * and adds its work to the caller's step counter.
 */
#include "bridge/access/url_pattern.h"

#include <algorithm>
#include <optional>

namespace quorvel::bridge {

namespace {

bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

bool isNameCharacter(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9');
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isSpecialScheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" || scheme == "file";
}

std::optional<std::string_view> defaultPort(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return "80";
    if (scheme == "https" || scheme == "wss")
        return "443";
    if (scheme == "ftp")
        return "21";
    return std::nullopt;
}

// The index of the first character of `text` that is one of `stops` and not escaped, or npos.
std::size_t findUnescaped(std::string_view text, std::string_view stops)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Skips the escaped character too, so "\?" is not taken for the start of a search part.
        if (text[i] == '\\')
            ++i;
        else if (stops.find(text[i]) != std::string_view::npos)
            return i;
    }
    return std::string_view::npos;
}

}

struct UrlPatternParser {
    using Part = UrlPattern::Part;
    using Component = UrlPattern::Component;

    std::string_view pattern;

    std::unexpected<Error> refuse(std::string_view reason) const
    {
        return fail("URL pattern `" + std::string(pattern) + "` " + std::string(reason));
    }

    static void appendLiteral(Component& component, char c)
    {
        // Neighbouring characters share one literal part. The default port lookup in parse()
        // relies on this: a scheme without "*" is exactly one part.
        if (component.parts.empty() || component.parts.back().kind != Part::Kind::Literal)
            component.parts.push_back({ .kind = Part::Kind::Literal, .literal = {} });
        component.parts.back().literal += c;
    }

    // Splits one piece of the pattern into parts. "/rooms/:room" becomes the literal "/rooms/" and
    // a segment; the name itself is dropped, since only the match matters. A ":" that no name
    // follows stays literal, as in "[::1]".
    Result<Component> component(std::string_view text, char delimiter, bool lowerCase) const
    {
        Component component { .parts = {}, .delimiter = delimiter };
        for (std::size_t i = 0; i < text.size(); ++i) {
            char const c = text[i];
            if (c == '\\') {
                // A backslash at the very end has no character to escape.
                if (++i == text.size())
                    return refuse("ends in an escape");
                appendLiteral(component, lowerCase ? lower(text[i]) : text[i]);
            } else if (c == '*') {
                component.parts.push_back({ .kind = Part::Kind::AnyRun, .literal = {} });
            } else if (c == ':' && i + 1 < text.size() && isNameStart(text[i + 1])) {
                while (i + 1 < text.size() && isNameCharacter(text[i + 1]))
                    ++i;
                // The name loop has stopped on the first character after the name, so ":id+" or
                // ":id*" is caught here; otherwise the "*" would be read as a separate wildcard.
                if (i + 1 < text.size() && (text[i + 1] == '?' || text[i + 1] == '+' || text[i + 1] == '*'))
                    return refuse("uses a group modifier, which is not supported");
                component.parts.push_back({ .kind = Part::Kind::Segment, .literal = {} });
            } else if (std::string_view("(){}+?").find(c) != std::string_view::npos) {
                return refuse("uses groups, modifiers or a search part, which are not supported");
            } else {
                appendLiteral(component, lowerCase ? lower(c) : c);
            }
        }
        return component;
    }

    // Host and port of "host[:port]", the port's ":" being one that starts no ":name" group and
    // stands outside an IPv6 literal's brackets.
    std::pair<std::string_view, std::optional<std::string_view>> splitAuthority(std::string_view authority) const
    {
        // Inside brackets a ":" belongs to the address: "[::1]:8080" splits only at the last
        // colon. In "localhost:*" the colon starts a port because "*" cannot begin a name.
        int depth = 0;
        for (std::size_t i = 0; i < authority.size(); ++i) {
            char const c = authority[i];
            if (c == '\\')
                ++i;
            else if (c == '[')
                ++depth;
            else if (c == ']')
                depth = std::max(0, depth - 1);
            else if (c == ':' && depth == 0 && !(i + 1 < authority.size() && isNameStart(authority[i + 1])))
                return { authority.substr(0, i), authority.substr(i + 1) };
        }
        return { authority, std::nullopt };
    }

    // Works from the outside in: scheme, then authority and path, then host and port. Each check
    // that looks for a delimiter runs on the raw text, where escapes are still visible.
    Result<UrlPattern> parse() const
    {
        UrlPattern result;
        result.m_text = std::string(pattern);

        auto const schemeEnd = pattern.find("://");
        if (schemeEnd == std::string_view::npos || schemeEnd == 0)
            return refuse("needs a scheme followed by \"://\"");
        auto const scheme = pattern.substr(0, schemeEnd);
        if (!std::ranges::all_of(scheme, [](char c) { return isNameCharacter(c) || c == '+' || c == '-' || c == '.' || c == '*'; }))
            return refuse("has a scheme that is neither a name nor \"*\"");

        auto const rest = pattern.substr(schemeEnd + 3);
        if (findUnescaped(rest, "?#") != std::string_view::npos)
            return refuse("has a search or fragment part, which is not supported");
        // Without a slash findUnescaped returns npos, and min turns that into the end of the text,
        // leaving an empty path.
        auto const pathStart = std::min(findUnescaped(rest, "/"), rest.size());
        auto const authority = rest.substr(0, pathStart);
        if (authority.empty())
            return refuse("has no host");
        // Only the authority is searched, so "@" remains usable in a path.
        if (findUnescaped(authority, "@") != std::string_view::npos)
            return refuse("names a user, which is not supported");
        auto const [host, port] = splitAuthority(authority);

        auto schemeComponent = component(scheme, 0, true);
        auto hostComponent = component(host, '.', true);
        auto portComponent = component(port.value_or(""), 0, false);
        if (!schemeComponent || !hostComponent || !portComponent)
            return std::unexpected(!schemeComponent ? schemeComponent.error() : !hostComponent ? hostComponent.error() : portComponent.error());
        // An empty port yields no parts, just like an omitted one, so "host:" has to be told apart
        // through `port` itself.
        if (port && port->empty())
            return refuse("has an empty port");
        // Wildcard parts are passed over, which lets "*" stand for the whole port or for some of
        // its digits.
        for (auto const& part : portComponent->parts) {
            if (part.kind == Part::Kind::Literal && !std::ranges::all_of(part.literal, [](char c) { return c >= '0' && c <= '9'; }))
                return refuse("has a port that is not a number");
        }

        // A wildcard scheme has no single default port. Without this test "http*://host:80" would
        // look up the leading literal "http" and lose its port.
        bool const literalScheme = scheme.find('*') == std::string_view::npos;
        std::string const lowerScheme = schemeComponent->parts.empty() ? "" : schemeComponent->parts.front().literal;
        if (literalScheme && port && defaultPort(lowerScheme) == *port)
            portComponent->parts.clear();

        std::string_view path = rest.substr(pathStart);
        // An omitted path becomes "/" for the special schemes and for wildcard schemes; with other
        // schemes it stays empty and matches only an empty path.
        if (path.empty())
            path = (!literalScheme || isSpecialScheme(lowerScheme)) ? "/" : "";
        QUORVEL_TRY(auto pathComponent, component(path, '/', false));

        result.m_scheme = std::move(*schemeComponent);
        result.m_host = std::move(*hostComponent);
        result.m_port = std::move(*portComponent);
        result.m_path = std::move(pathComponent);
        return result;
    }
};

Result<UrlPattern> UrlPattern::parse(std::string_view pattern)
{
    return UrlPatternParser { pattern }.parse();
}

// The whole text must be consumed. For "*.example.org" and "a.example.org" (13 characters), the
// wildcard marks positions 0 to 13, then the 12-character literal fits at 1 and marks 13, the end,
// so it matches. "example.org" has only 11 characters, so the literal fits nowhere.
bool UrlPattern::Component::matches(std::string_view text, std::size_t& steps) const
{
    // reachable[i]: the parts so far can take exactly text[0, i). One pass per part keeps the
    // cost at parts × length whatever the wildcards.
    std::vector<char> reachable(text.size() + 1, 0);
    reachable[0] = 1;
    std::vector<char> next(text.size() + 1);
    for (auto const& part : parts) {
        steps += text.size() + 1;
        std::ranges::fill(next, 0);
        switch (part.kind) {
        case Part::Kind::Literal:
            for (std::size_t i = 0; i + part.literal.size() <= text.size(); ++i) {
                if (reachable[i]) {
                    steps += part.literal.size();
                    next[i + part.literal.size()] = text.substr(i, part.literal.size()) == part.literal;
                }
            }
            break;
        case Part::Kind::AnyRun: {
            char any = 0;
            // Once one position is reachable, all later ones are too, as the run may take any
            // number of characters, including none.
            for (std::size_t i = 0; i <= text.size(); ++i)
                next[i] = any = any || reachable[i];
            break;
        }
        case Part::Kind::Segment: {
            char open = 0;
            for (std::size_t i = 0; i < text.size(); ++i) {
                // A segment starts at a reachable position and continues until the delimiter
                // closes it. Marking only i + 1 makes it take at least one character. After
                // "/rooms/", "12" matches, but in "1/2" the slash stops it before the end.
                open = text[i] != delimiter && (open || reachable[i]);
                next[i + 1] = open;
            }
            break;
        }
        }
        reachable.swap(next);
    }
    return reachable[text.size()];
}

bool UrlPattern::matches(Url const& url, std::size_t& steps) const
{
    // The pattern keeps an IPv6 host's brackets as literal characters, so the host "::1" is
    // compared as "[::1]".
    std::string const host = url.host().find(':') != std::string::npos ? "[" + url.host() + "]" : url.host();
    std::string const port = url.port() ? std::to_string(*url.port()) : std::string();
    // Stops at the first component that does not match, so `steps` grows only by the components
    // actually compared.
    return m_scheme.matches(url.scheme(), steps) && m_host.matches(host, steps) && m_port.matches(port, steps)
        && m_path.matches(url.path(), steps);
}

}
