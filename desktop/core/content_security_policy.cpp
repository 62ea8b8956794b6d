/*
 * Turns a configured content security policy into the text a page is served with. The policy,
 * given as text or as a ready map, becomes a map of directives; the page's nonces and hashes are
 * added to it, first for scripts and then for styles; and the map is written back as text. The
 * HTML is edited along the way, since a nonce has to stand both in the markup and in the policy,
 * so the returned text fits only the HTML as that same call left it.
 */
#include "core/content_security_policy.h"

#include <algorithm>
#include <cerrno>
#include <random>
#include <ranges>
#include <string_view>
#include <sys/random.h>

namespace quorvel {

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\r\f";

std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> found;
    while (true) {
        auto const start = text.find_first_not_of(kWhiteSpace);
        if (start == std::string_view::npos)
            return found;
        text.remove_prefix(start);
        auto const end = text.find_first_of(kWhiteSpace);
        // When the text ends in a word, `end` is npos and substr() takes everything that is left.
        found.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos)
            return found;
        text.remove_prefix(end);
    }
}

CspDirectives parsePolicyText(std::string_view text)
{
    CspDirectives directives;
    // "a b;; c" gives the parts "a b", "" and " c"; words() finds nothing in the middle one, so it
    // adds no directive.
    for (auto const part : text | std::views::split(';')) {
        auto directive = words(std::string_view(part.begin(), part.end()));
        if (directive.empty())
            continue;
        std::string name = std::move(directive.front());
        directive.erase(directive.begin());
        // try_emplace() leaves an existing entry alone, so "img-src a; img-src b" keeps only the
        // source a.
        directives.try_emplace(std::move(name), std::move(directive));
    }
    return directives;
}

bool modificationDisabled(DisableAssetCspModification const& setting, std::string_view directive)
{
    // A plain bool speaks for every directive at once; otherwise the setting is a list of
    // directive names.
    if (auto const* all = std::get_if<bool>(&setting))
        return *all;
    auto const& listed = std::get<std::vector<std::string>>(setting);
    return std::ranges::find(listed, directive) != listed.end();
}

std::vector<std::uint64_t> replacePlaceholders(std::string& html, std::string_view placeholder, NonceSource const& nonce)
{
    std::vector<std::uint64_t> nonces;
    // The search goes on behind the number just written, so inserted text is not scanned again and
    // each occurrence gets its own nonce.
    for (auto at = html.find(placeholder); at != std::string::npos; at = html.find(placeholder, at)) {
        nonces.push_back(nonce());
        auto const text = std::to_string(nonces.back());
        html.replace(at, placeholder.size(), text);
        at += text.size();
    }
    return nonces;
}

void addPageSources(CspDirectives& directives, std::string const& directive, std::string_view placeholder, CspHashKind kind,
    std::span<CspHash const> hashes, std::string& html, NonceSource const& nonce)
{
    auto const nonces = replacePlaceholders(html, placeholder, nonce);
    auto const ofKind = [kind](CspHash const& hash) { return hash.kind == kind; };
    // Has to come before directives[directive], which creates a missing entry: a page with nothing
    // of this kind would otherwise gain a directive holding just 'self'.
    if (nonces.empty() && std::ranges::none_of(hashes, ofKind))
        return;
    auto& sources = directives[directive];
    if (std::ranges::find(sources, "'self'") == sources.end())
        sources.emplace_back("'self'");
    for (auto value : nonces)
        sources.push_back("'nonce-" + std::to_string(value) + "'");
    for (auto const& hash : hashes | std::views::filter(ofKind))
        sources.emplace_back(hash.source);
}

}

CspDirectives cspDirectives(ContentSecurityPolicy const& policy)
{
    if (auto const* text = std::get_if<std::string>(&policy))
        return parsePolicyText(*text);
    return std::get<CspDirectives>(policy);
}

std::string cspText(CspDirectives const& directives)
{
    std::string text;
    // The map iterates in name order, so "style-src x; img-src y" comes back as "img-src y;
    // style-src x".
    for (auto const& [name, sources] : directives) {
        if (!text.empty())
            text += "; ";
        text += name;
        for (auto const& source : sources)
            text += " " + source;
    }
    return text;
}

std::uint64_t randomNonce()
{
    std::uint64_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    std::size_t filled = 0;
    // getrandom() may be interrupted by a signal or deliver fewer bytes than asked, so each round
    // asks for the rest. On another error the nonce is put together from two draws of
    // std::random_device instead.
    while (filled < sizeof value) {
        ssize_t got = getrandom(bytes + filled, sizeof value - filled, 0);
        if (got > 0)
            filled += static_cast<std::size_t>(got);
        else if (errno != EINTR)
            return (std::uint64_t(std::random_device {}()) << 32) | std::random_device {}();
    }
    return value;
}

std::string composePagePolicy(ContentSecurityPolicy const& policy, DisableAssetCspModification const& disableModification,
    std::span<CspHash const> hashes, std::string& html, NonceSource const& nonce)
{
    auto directives = cspDirectives(policy);
    if (!modificationDisabled(disableModification, "script-src"))
        addPageSources(directives, "script-src", kScriptNoncePlaceholder, CspHashKind::Script, hashes, html, nonce);
    if (!modificationDisabled(disableModification, "style-src"))
        addPageSources(directives, "style-src", kStyleNoncePlaceholder, CspHashKind::Style, hashes, html, nonce);
    return cspText(directives);
}

}
