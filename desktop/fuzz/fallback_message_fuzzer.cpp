// Any text a page can post to the "ipc" message handler, through the page bridge. The invoke key
// is looked for before anything else is read: it is found wherever the bridge's own scripts put
// it, a message without it is never converted whole and runs nothing, and every message that
// carries it gets exactly one answer or console error. "@KEY@" in an input stands for the
// process's key, so inputs carry it anywhere; an input that starts with "@LONG@" is posted as if
// a megabyte longer than it is, to reach the size limit without a megabyte of input.
#include "bridge/ipc/page_bridge.h"
#include "page_bridge_fixture.h"
#include "bridge/ipc/request_parsers.h"
#include "core/reserved_names.h"
#include "fuzz_input.h"

#include <algorithm>
#include <cstdlib>

namespace {

using namespace quorvel;
using namespace quorvel::bridge;

constexpr std::string_view kKeyToken = "@KEY@";
constexpr std::string_view kLongToken = "@LONG@";
constexpr std::size_t kReadKeyLength = 64;
constexpr char kKeyed[] = "carried the key";

// Counts how much of the message is read, and pads its length when asked to.
class MeasuredText final : public PostedText {
public:
    MeasuredText(std::string_view text, std::size_t padding)
        : m_text(text)
        , m_padding(padding)
    {
    }
    std::size_t length() const override { return m_text.length() + m_padding; }
    std::optional<std::size_t> find(std::string_view needle) const override { return m_text.find(needle); }
    std::string slice(std::size_t start, std::size_t count) const override
    {
        sliced += count;
        return m_text.slice(start, count);
    }
    std::string whole() const override
    {
        if (m_padding)
            __builtin_trap();
        ++converted;
        return m_text.whole();
    }

    mutable std::size_t sliced = 0;
    mutable int converted = 0;

private:
    Utf8PostedText m_text;
    std::size_t m_padding;
};

std::string withKey(std::string_view input, std::string const& key)
{
    std::string text;
    for (std::size_t at; (at = input.find(kKeyToken)) != std::string_view::npos; input.remove_prefix(at + kKeyToken.size()))
        text.append(input.substr(0, at)).append(key);
    return text.append(input);
}

// A key the bridge's scripts could have sent: written in JSON without any escape.
bool plainKey(std::string const& key)
{
    return key.size() <= kReadKeyLength && key.find_first_of("\"\\") == std::string::npos
        && std::ranges::none_of(key, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::size_t occurrences(std::string_view text, std::string_view needle)
{
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

}

std::vector<std::string> quorvel::fuzz::seeds()
{
    std::string const member = std::string("\"") + kInvokeKeyMember + "\":";
    return {
        // As the bridge's script sends it: the key first.
        "{" + member + "\"@KEY@\",\"cmd\":\"greet\",\"callback\":1,\"error\":2,\"options\":{\"headers\":{\"a\":\"b\"}},"
            "\"payload\":{\"name\":\"x\"}}",
        // The key last, or between the others, as a hand-made message might put it.
        "{\"cmd\":\"plugin:app|version\",\"callback\":4294967295,\"error\":0,\"payload\":[1,2.5,null,\"\\u00e9\"],"
            + member + "\"@KEY@\"}",
        "{\"cmd\":\"greet\"," + member + "\"@KEY@\",\"callback\":1,\"error\":2,\"payload\":{}}",
        // A decoy ahead of the real member, a second member, and the key's text inside a string.
        "{\"payload\":{" + member + "\"guess\"},\"cmd\":\"greet\",\"callback\":1,\"error\":2," + member + "\"@KEY@\"}",
        "{" + member + "\"@KEY@\",\"cmd\":\"greet\",\"callback\":1,\"error\":2,\"payload\":{}," + member + "\"guess\"}",
        "{\"cmd\":\"greet\",\"callback\":1,\"error\":2,\"payload\":\"\\\"" + std::string(kInvokeKeyMember) + "\\\":\\\"@KEY@\"}",
        // The key, then something wrong with the message.
        "{" + member + "\"@KEY@\",\"cmd\":5}",
        "{" + member + "\"@KEY@\",\"x\":1e400}",
        "{" + member + "\"@KEY@\",\"cmd\":\"greet\",\"callback\":1,\"error\":2,\"payload\":{},\"options\":{\"headers\":{\"bad name\":\"v\"}}}",
        // Over the size limit, with the key and without.
        "@LONG@{" + member + "\"@KEY@\",\"cmd\":\"greet\",\"callback\":1,\"error\":2,\"payload\":{}}",
        "@LONG@{\"cmd\":\"greet\",\"callback\":1,\"error\":2,\"payload\":{}}",
        // Near misses: no key, a wrong one, one too long, a space before the value.
        "{\"cmd\":\"greet\",\"callback\":1,\"error\":2,\"payload\":{}}",
        "{" + member + "\"guess\",\"cmd\":\"greet\",\"callback\":1,\"error\":2,\"payload\":{}}",
        "{" + member + "\"@KEY@@KEY@@KEY@@KEY@\",\"cmd\":\"greet\",\"callback\":1,\"error\":2,\"payload\":{}}",
        "{" + member + " \"@KEY@\",\"cmd\":\"greet\",\"callback\":1,\"error\":2,\"payload\":{}}",
    };
}

std::vector<char const*> quorvel::fuzz::stages()
{
    return { quorvel::fuzz::kAccepted, quorvel::fuzz::kRefused, kKeyed };
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto& instance = quorvel::fuzz::pageBridgeFixture();
    std::string_view input(reinterpret_cast<char const*>(data), size);
    std::size_t padding = 0;
    if (input.starts_with(kLongToken)) {
        input.remove_prefix(kLongToken.size());
        padding = kMaxInvocationSize;
    }
    std::string const text = withKey(input, instance.key.text());

    // Finding the key reads a few characters, whatever the message.
    MeasuredText const probe(text, padding);
    auto const found = postedInvokeKey(probe, kReadKeyLength);
    if (found.size() > kReadKeyLength + 1 || probe.sliced > kReadKeyLength + 1 || probe.converted)
        __builtin_trap();

    // Where the message has one key member, holding a key the scripts could have sent, that key
    // is what is found.
    static auto const page = Url::parse("https://chat.quorvel.app/");
    auto parsed = bridge::parseFallbackMessage(text, *page);
    if (parsed) {
        fuzz::reached(fuzz::kAccepted);
        if (plainKey(parsed->invokeKey) && occurrences(text, std::string("\"") + kInvokeKeyMember + "\":\"") == 1 && found != parsed->invokeKey)
            __builtin_trap();
    } else if (parsed.error().message.empty()) {
        __builtin_trap();
    } else {
        fuzz::reached(fuzz::kRefused);
    }
    if (!instance.key.matches(found))
        return 0;

    // With the key: one answer or one console error, unless the message's own member says
    // otherwise (a decoy in front), which dispatch withholds.
    fuzz::reached(kKeyed);
    MeasuredText const message(text, padding);
    int scripts = 0;
    instance.bridge.handleMessage({ "main", "main" }, "https://chat.quorvel.app/", message, [&](std::string) { ++scripts; });
    bool const withheld = parsed && !instance.key.matches(parsed->invokeKey) && !padding && text.size() <= kMaxInvocationSize;
    if (scripts != (withheld ? 0 : 1) || message.converted > 1)
        __builtin_trap();
    return 0;
}
