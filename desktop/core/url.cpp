#include "core/url.h"

#include <glib.h>

#include <memory>

namespace quorvel {

namespace {

struct UriDeleter {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};

struct GFree {
    void operator()(char* text) const { g_free(text); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

}

namespace {

std::optional<int> defaultPort(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

// A "%" that starts no escape is kept by browsers (a page may well be at "/search?q=100%") but
// refused by GLib, so it is written as the escape of itself first. Only the serialised text
// changes; scheme, host and port read the same.
std::string escapeStrayPercentSigns(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool const startsEscape = i + 2 < text.size() && g_ascii_isxdigit(text[i + 1]) && g_ascii_isxdigit(text[i + 2]);
        escaped += text[i];
        if (text[i] == '%' && !startsEscape)
            escaped += "25";
    }
    return escaped;
}

}

Result<Url> Url::parse(std::string_view text)
{
    std::string const input(text);
    auto const refuse = [&](std::string_view reason) { return fail("`" + input + "` is not an absolute URL: " + std::string(reason)); };
    for (unsigned char c : input) {
        if (c <= 0x20 || c == 0x7f)
            return refuse("it contains white space or a control character");
    }

    GError* error = nullptr;
    std::unique_ptr<GUri, UriDeleter> uri(g_uri_parse(escapeStrayPercentSigns(input).c_str(),
        static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE), &error));
    if (!uri) {
        auto failure = refuse(error ? error->message : "parse error");
        g_clear_error(&error);
        return failure;
    }

    // Scheme and host compare case-insensitively and a scheme's default port is implied, so the
    // serialised form drops both differences.
    Url url;
    url.m_scheme = g_uri_get_scheme(uri.get());
    if (char const* host = g_uri_get_host(uri.get())) {
        GCharPtr lower(g_ascii_strdown(host, -1));
        url.m_host = lower.get();
    }
    if (int port = g_uri_get_port(uri.get()); port != -1 && port != defaultPort(url.m_scheme))
        url.m_port = port;
    url.m_path = g_uri_get_path(uri.get());
    if (url.m_path.empty() && defaultPort(url.m_scheme))
        url.m_path = "/";

    // GLib parses some texts it cannot join again: a path that does not start with "/" after a
    // host, or one that starts with "//" without a host (it would read as a host). g_uri_join
    // refuses those only through a failed assertion, so they are refused here first.
    // Newer GLib (Debian 13's) keeps such a path apart from a host by writing it "/.//" where
    // older releases left "//"; both are refused, so that a text means the same on every release.
    bool const hasHost = g_uri_get_host(uri.get()) != nullptr;
    bool const joinable = hasHost ? (url.m_path.empty() || url.m_path.starts_with('/'))
                                  : !url.m_path.starts_with("//") && !url.m_path.starts_with("/.//");
    if (!joinable)
        return refuse("it has no serialised form");
    GCharPtr serialized(g_uri_join(G_URI_FLAGS_ENCODED, url.m_scheme.c_str(), g_uri_get_userinfo(uri.get()),
        hasHost ? url.m_host.c_str() : nullptr, url.m_port.value_or(-1), url.m_path.c_str(),
        g_uri_get_query(uri.get()), g_uri_get_fragment(uri.get())));
    if (!serialized)
        return refuse("it has no serialised form");
    url.m_serialized = serialized.get();
    return url;
}

std::string Url::origin() const
{
    if (m_scheme == "data" || m_host.empty())
        return "null";
    std::string origin = m_scheme + "://" + m_host;
    if (m_port)
        origin += ":" + std::to_string(*m_port);
    return origin;
}

}
