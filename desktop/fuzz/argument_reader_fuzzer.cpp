// Any arguments a page can send with a command, read as every argument type the commands use: a
// value or the invalid-args text, never a crash or an exception. An input is the key and the
// body, separated by a NUL byte; a body that is not JSON text is a raw-bytes payload.
#include "bridge/ipc/argument_reader.h"
#include "bridge/ipc/json_reader.h"
#include "fuzz_input.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char kCommand[] = "fuzz";

using quorvel::bridge::ArgumentReader;

// Every refusal is the whole text the page gets: the invalid-args message around the reason.
template<typename T>
bool readAs(ArgumentReader const& reader, std::string const& key)
{
    auto const read = reader.read<T>(key);
    if (read)
        return true;
    static std::string const prefix = std::string("invalid args `");
    std::string const expected = prefix + key + "` for command `" + kCommand + "`: ";
    if (!read.error().message.starts_with(expected) || read.error().message.size() == expected.size())
        __builtin_trap();
    return false;
}

}

std::vector<std::string> quorvel::fuzz::seeds()
{
    using quorvel::fuzz::joinFields;
    return {
        joinFields({ "name", "{\"name\":\"Ada\"}" }),
        joinFields({ "count", "{\"count\":4294967295,\"big\":-9223372036854775808}" }),
        joinFields({ "value", "{\"value\":2.5e3}" }),
        joinFields({ "flag", "{\"flag\":true}" }),
        joinFields({ "list", "{\"list\":[\"a\",\"b\",null]}" }),
        joinFields({ "bytes", "{\"bytes\":[0,1,255]}" }),
        joinFields({ "options", "{\"options\":{\"a\":{\"b\":[1]}}}" }),
        joinFields({ "missing", "{}" }),
        joinFields({ "", "[1,2,3]" }),
        joinFields({ "x", std::string("\0\1\2\377", 4) }),
        // Near misses: out of range, the wrong type.
        joinFields({ "count", "{\"count\":-1}" }),
        joinFields({ "bytes", "{\"bytes\":[256]}" }),
    };
}

std::vector<char const*> quorvel::fuzz::stages()
{
    return { quorvel::fuzz::kAccepted, quorvel::fuzz::kRefused };
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const parts = quorvel::fuzz::fields(data, size, 2);
    auto const& key = parts[0];
    quorvel::bridge::InvokeBody body;
    if (auto json = quorvel::bridge::parseJson(parts[1]))
        body = std::move(*json);
    else
        body = quorvel::Bytes(parts[1].begin(), parts[1].end());
    ArgumentReader const reader(kCommand, body);

    int accepted = 0;
    accepted += readAs<std::string>(reader, key);
    accepted += readAs<bool>(reader, key);
    accepted += readAs<double>(reader, key);
    accepted += readAs<std::uint8_t>(reader, key);
    accepted += readAs<std::int16_t>(reader, key);
    accepted += readAs<std::uint32_t>(reader, key);
    accepted += readAs<std::int64_t>(reader, key);
    accepted += readAs<std::uint64_t>(reader, key);
    accepted += readAs<std::optional<std::string>>(reader, key);
    accepted += readAs<std::optional<std::uint32_t>>(reader, key);
    accepted += readAs<std::vector<std::string>>(reader, key);
    accepted += readAs<std::vector<std::vector<double>>>(reader, key);
    accepted += readAs<quorvel::Bytes>(reader, key);
    accepted += readAs<quorvel::bridge::JsonObject>(reader, key);
    accepted += readAs<nlohmann::json>(reader, key);
    accepted += readAs<quorvel::bridge::RawBody>(reader, key);

    // An integer read as both signed and unsigned 64 bits is the same number.
    auto const asSigned = reader.read<std::int64_t>(key);
    auto const asUnsigned = reader.read<std::uint64_t>(key);
    if (asSigned && asUnsigned && (*asSigned < 0 || static_cast<std::uint64_t>(*asSigned) != *asUnsigned))
        __builtin_trap();
    // A raw-bytes body is read whole and only that way.
    if (auto const* bytes = std::get_if<quorvel::Bytes>(&body)) {
        auto const raw = reader.read<quorvel::bridge::RawBody>(key);
        if (!raw || raw->bytes != *bytes)
            __builtin_trap();
    }
    // Anything read that is not the catch-all JSON value.
    if (accepted > 1)
        quorvel::fuzz::reached(quorvel::fuzz::kAccepted);
    else
        quorvel::fuzz::reached(quorvel::fuzz::kRefused);
    return 0;
}
