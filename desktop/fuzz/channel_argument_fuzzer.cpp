// Any value a page can pass where a command takes a channel: the callback identifier of
// "__CHANNEL__:<decimal>" within 32 bits, and "invalid channel identifier" for everything else.
// The input is the argument's text; when it is JSON text, the value it stands for is tried too.
#include "bridge/ipc/channel.h"
#include "bridge/ipc/json_reader.h"
#include "fuzz_input.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

// What the identifier must be, worked out the plain way.
std::optional<std::uint32_t> expectedId(std::string_view text)
{
    if (!text.starts_with(quorvel::bridge::kChannelArgumentPrefix))
        return std::nullopt;
    auto const digits = text.substr(quorvel::bridge::kChannelArgumentPrefix.size());
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char const c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

void check(nlohmann::json const& argument)
{
    auto const parsed = quorvel::bridge::parseChannelId(argument);
    auto const expected = argument.is_string() ? expectedId(argument.get_ref<std::string const&>()) : std::nullopt;
    if (parsed.has_value() != expected.has_value())
        __builtin_trap();
    if (parsed && *parsed != *expected)
        __builtin_trap();
    if (!parsed && parsed.error().message != quorvel::bridge::kInvalidChannelIdentifier)
        __builtin_trap();
    quorvel::fuzz::reached(parsed ? quorvel::fuzz::kAccepted : quorvel::fuzz::kRefused);
}

}

std::vector<std::string> quorvel::fuzz::seeds()
{
    return { "__CHANNEL__:0", "__CHANNEL__:4294967295", "__CHANNEL__:007", "\"__CHANNEL__:42\"",
        // Near misses.
        "__CHANNEL__:4294967296", "__CHANNEL__:-1", "__CHANNEL__:+1", "__CHANNEL__:0x10", "__channel__:1",
        "[\"__CHANNEL__:1\"]", "{\"id\":1}" };
}

std::vector<char const*> quorvel::fuzz::stages()
{
    return { quorvel::fuzz::kAccepted, quorvel::fuzz::kRefused };
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const text(reinterpret_cast<char const*>(data), size);
    check(nlohmann::json(text));
    if (auto json = quorvel::bridge::parseJson(text))
        check(*json);
    return 0;
}
