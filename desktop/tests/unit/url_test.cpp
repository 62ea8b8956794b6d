#include "core/url.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(UrlTest, ParsesAndNormalisesAbsoluteUrls)
{
    struct Case {
        char const* text;
        char const* serialized;
        char const* origin;
    } const cases[] = {
        { "https://chat.quorvel.app", "https://chat.quorvel.app/", "https://chat.quorvel.app" },
        { "https://chat.quorvel.app:443/a?b#c", "https://chat.quorvel.app/a?b#c", "https://chat.quorvel.app" },
        { "http://127.0.0.1:8123/", "http://127.0.0.1:8123/", "http://127.0.0.1:8123" },
        { "HTTP://Example.COM/Path", "http://example.com/Path", "http://example.com" },
        { "quorvel://localhost/index.html", "quorvel://localhost/index.html", "quorvel://localhost" },
        { "data:text/plain,hi", "data:text/plain,hi", "null" },
        { "about:blank", "about:blank", "null" },
        // A "%" that starts no escape is kept by browsers; it is written as its own escape.
        { "https://chat.quorvel.app/search?q=100%", "https://chat.quorvel.app/search?q=100%25", "https://chat.quorvel.app" },
        { "http://127.0.0.1:8123/#frag%", "http://127.0.0.1:8123/#frag%25", "http://127.0.0.1:8123" },
        { "quorvel://localhost/a%zz/%2/%2F", "quorvel://localhost/a%25zz/%252/%2F", "quorvel://localhost" },
        { "https://user:p%@chat.quorvel.app/%%", "https://user:p%25@chat.quorvel.app/%25%25", "https://chat.quorvel.app" },
    };
    for (auto const& c : cases) {
        auto url = Url::parse(c.text);
        ASSERT_TRUE(url) << c.text << ": " << url.error().message;
        EXPECT_EQ(url->serialized(), c.serialized) << c.text;
        EXPECT_EQ(url->origin(), c.origin) << c.text;
    }
}

TEST(UrlTest, RefusesTextThatIsNotAnAbsoluteUrl)
{
    // Refused by the parser's own checks, not by a library assertion that prints and returns.
    int criticals = 0;
    auto const handler = g_log_set_handler("GLib", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
        [](char const*, GLogLevelFlags, char const*, gpointer count) { ++*static_cast<int*>(count); }, &criticals);
    for (char const* text : { "", "chat.quorvel.app", "/index.html", "://x", "http://exa mple.com/", "https://[::1/",
             "https:ff%fe/..//styles.css/" }) {
        auto url = Url::parse(text);
        ASSERT_FALSE(url) << text;
        EXPECT_NE(url.error().message.find("is not an absolute URL"), std::string::npos);
    }
    g_log_remove_handler("GLib", handler);
    EXPECT_EQ(criticals, 0);
}

}
}
