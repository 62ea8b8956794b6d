/*
 * Builds the HTML shown in place of a page that could not be loaded, by filling a template with
 * named values. The address and the engine's message are free text, so they are made valid UTF-8,
 * cut to length and escaped before they go in. The style sheet and the tokens are fixed strings
 * and go in as they are. fillPlaceholders does no escaping of its own, so whoever adds a value
 * must escape it first.
 */
#include "shell/load_failure_page.h"

#include "shell/load_failure_pages.h"
#include "core/text_encoding.h"

#include <algorithm>
#include <array>

namespace quorvel::shell {

namespace {

// Cuts `text` (valid UTF-8) to at most `maxLength` bytes without splitting a character.
std::string shortened(std::string text, std::size_t maxLength)
{
    if (text.size() <= maxLength)
        return text;
    std::size_t end = maxLength;
    // text[end] is the first byte to be dropped; while it is a continuation byte (10xxxxxx), the
    // cut would fall inside a character, so it moves back. For "aé" (61 C3 A9) and a limit of 2,
    // A9 moves the cut to 1, where C3 starts a character, and the result is "a…". The ellipsis
    // comes on top of the limit.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text + "…";
}

std::string shownText(std::string_view text, std::size_t maxLength)
{
    // The order matters: shortened() relies on valid UTF-8, and cutting before escaping keeps a
    // reference such as &amp; from being cut in half. The limit therefore counts the bytes before
    // escaping.
    return escapeHtml(shortened(toValidUtf8(text), maxLength));
}

// Called once for each page built, so every place in the template that uses the nonce gets the
// same number.
std::string nonceText(NonceSource const& nonce)
{
    return std::to_string(nonce());
}

}

std::string escapeHtml(std::string_view text)
{
    std::string const valid = toValidUtf8(text);
    std::string escaped;
    escaped.reserve(valid.size());
    for (char const c : valid) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        case '\0':
            escaped += "\xEF\xBF\xBD";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string fillPlaceholders(std::string_view page, std::span<std::pair<std::string_view, std::string> const> values)
{
    std::string filled;
    filled.reserve(page.size());
    std::size_t at = 0;
    while (at < page.size()) {
        auto const open = page.find("{{", at);
        if (open == std::string_view::npos)
            break;
        auto const close = page.find("}}", open + 2);
        if (close == std::string_view::npos)
            break;
        // The name runs up to the nearest "}}", so a stray "{{" can swallow a real placeholder: in
        // "{{a {{cause}}" the first name is "a {{cause", which has no value. Resuming just after
        // the stray braces still finds "cause".
        auto const name = page.substr(open + 2, close - open - 2);
        filled.append(page.substr(at, open - at));
        auto const value = std::find_if(values.begin(), values.end(), [&](auto const& entry) { return entry.first == name; });
        if (value == values.end()) {
            // Not a placeholder: keep "{{" and look again from the next character.
            filled.append("{{");
            at = open + 2;
            continue;
        }
        filled.append(value->second);
        at = close + 2;
    }
    filled.append(page.substr(std::min(at, page.size())));
    return filled;
}

std::string unreachablePage(std::string_view address, LoadErrorKind cause, NetworkState network, std::string_view detail,
    NonceSource const& nonce)
{
    std::array<std::pair<std::string_view, std::string>, 6> const values { {
        { "nonce", nonceText(nonce) },
        { "style", std::string(pages::kLoadFailureStyle) },
        { "network", network == NetworkState::Offline ? "offline" : "online" },
        { "cause", std::string(causeToken(cause)) },
        { "address", shownText(address, kMaxShownAddressLength) },
        { "detail", shownText(detail, kMaxShownDetailLength) },
    } };
    return fillPlaceholders(pages::kUnreachablePage, values);
}

std::string notSecurePage(std::string_view address, std::span<CertificateProblem const> problems, std::string_view detail,
    NonceSource const& nonce)
{
    std::string tokens;
    for (auto const problem : problems) {
        if (!tokens.empty())
            tokens += ' ';
        tokens += problemToken(problem);
    }
    // LoadRecovery passes an empty list when the secure connection failed for a reason other than
    // the certificate.
    if (tokens.empty())
        tokens = "handshake-failed";
    std::array<std::pair<std::string_view, std::string>, 5> const values { {
        { "nonce", nonceText(nonce) },
        { "style", std::string(pages::kLoadFailureStyle) },
        { "problems", tokens },
        { "address", shownText(address, kMaxShownAddressLength) },
        { "detail", shownText(detail, kMaxShownDetailLength) },
    } };
    return fillPlaceholders(pages::kNotSecurePage, values);
}

}
