// Any URL pattern a remote grant can hold and any address a page can load: parsed or refused with
// a message, and matched in steps linear in the address (at most 2 × (pattern + 1) × (address +
// 1)). An input is the pattern and the address, separated by a NUL byte.
#include "bridge/access/url_pattern.h"
#include "core/url.h"
#include "fuzz_input.h"

#include <cstdint>

namespace {

constexpr char kNoMatch[] = "parsed, no match";

}

std::vector<std::string> quorvel::fuzz::seeds()
{
    using quorvel::fuzz::joinFields;
    return {
        joinFields({ "https://chat.example.org/*", "https://chat.example.org/rooms/1?x=2#y" }),
        joinFields({ "HTTPS://Chat.Example.ORG:443/*", "https://chat.example.org/a" }),
        joinFields({ "https://*.example.org/*", "https://a.b.example.org/x" }),
        joinFields({ "https://:sub.example.org/rooms/:room", "https://a.example.org/rooms/42" }),
        joinFields({ "*://example.org/*", "wss://example.org/x" }),
        joinFields({ "http://127.0.0.1:*/*", "http://127.0.0.1:8123/x" }),
        joinFields({ "http://[\\:\\:1]/*", "http://[::1]/x" }),
        joinFields({ "https://example.org/a\\*b", "https://example.org/a*b" }),
        joinFields({ "https://example.org/a%20b", "https://example.org/a%20b" }),
        // Near misses: refused patterns.
        joinFields({ "https://user@example.org/*", "https://example.org/" }),
        joinFields({ "https://example.org/:id+", "https://example.org/1" }),
    };
}

std::vector<char const*> quorvel::fuzz::stages()
{
    return { quorvel::fuzz::kAccepted, quorvel::fuzz::kRefused, kNoMatch };
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const parts = quorvel::fuzz::fields(data, size, 2);
    auto const pattern = quorvel::bridge::UrlPattern::parse(parts[0]);
    auto const url = quorvel::Url::parse(parts[1]);
    if (!pattern) {
        if (pattern.error().message.empty())
            __builtin_trap();
        quorvel::fuzz::reached(quorvel::fuzz::kRefused);
        return 0;
    }
    if (!url)
        return 0;
    std::size_t steps = 0;
    bool const matches = pattern->matches(*url, steps);
    if (steps > 2 * (pattern->text().size() + 1) * (url->serialized().size() + 1))
        __builtin_trap();
    if (matches)
        quorvel::fuzz::reached(quorvel::fuzz::kAccepted);
    else
        quorvel::fuzz::reached(kNoMatch);
    return 0;
}
