#pragma once

#include "bridge/ipc/invoke.h"
#include "bridge/ipc/json_reader.h"
#include "core/error.h"

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quorvel::bridge {

// The whole body of an invocation whose payload was raw bytes (an ArrayBuffer, a typed array or
// an Array on the scheme transport). Read without a key: ArgumentReader::read<RawBody>("").
struct RawBody {
    Bytes bytes;
};

// A JSON object argument ("a map"); any other JSON value is refused.
struct JsonObject {
    nlohmann::json value;
};

// How an argument of type T is read from its JSON value. A reader returns the value, or the
// reason it refuses the JSON as it would stand after "invalid args `<key>` for command `<c>`: ",
// for example "invalid type: integer `5`, expected a string". Provided for std::string, bool,
// the signed and unsigned integers of 8 to 64 bits, double, std::optional<T>, std::vector<T>,
// Bytes (a JSON array of numbers 0..255), JsonObject and nlohmann::json (any value). A plugin
// adds its own types by specialising this template in namespace quorvel::bridge:
//
//     template<> struct ArgumentType<EventName> {
//         static Result<EventName> read(nlohmann::json const&);
//     };
template<typename T>
struct ArgumentType;

struct Invocation;

// A type whose value depends on the invocation it arrives with, such as a channel back to the
// invoking page, reads with `static Result<T> read(nlohmann::json const&, Invocation const&)`.
template<typename T>
concept ReadWithInvocation = requires(nlohmann::json const& value, Invocation const& invocation) {
    { ArgumentType<T>::read(value, invocation) };
};

// "invalid value: <the kind and value found>, expected <expected>"; for a value of the right
// type outside the range (invalidTypeMessage of json_reader.h is the one for the wrong type).
std::string invalidValueMessage(nlohmann::json const& found, std::string_view expected);

// "invalid args `<key>` for command `<command>`: <reason>".
std::string invalidArgsMessage(std::string_view command, std::string_view key, std::string_view reason);

// Reads one invocation's arguments by key from its JSON object body. Every failure is the
// complete text the page is answered with (the invalid-args message around the reason).
class ArgumentReader {
public:
    // `command` is the name the handler was registered under ("join", "greet"). Without the
    // invocation, types that read with it cannot be read.
    ArgumentReader(std::string_view command, InvokeBody const& body, Invocation const* invocation = nullptr);

    // The argument `key` as a T. A std::optional<T> is empty when the key is absent or empty, the
    // value is null or the body is not an object; any other T fails with "command <c> missing
    // required key <key>" then. A raw-bytes body fails every keyed read with the bytes-payload text.
    template<typename T>
    Result<T> read(std::string_view key) const;

private:
    enum class Lookup { Found, Absent, BytesPayload, Unnamed };
    Lookup lookup(std::string_view key, nlohmann::json const*& value) const;
    Result<nlohmann::json const*> required(std::string_view key) const;
    std::unexpected<Error> refuse(std::string_view key, std::string_view reason) const;
    template<typename T>
    Result<T> readValue(nlohmann::json const&) const;

    std::string_view m_command;
    InvokeBody const& m_body;
    Invocation const* m_invocation = nullptr;
};

template<typename T>
Result<T> ArgumentReader::readValue(nlohmann::json const& value) const
{
    if constexpr (ReadWithInvocation<T>) {
        if (!m_invocation)
            return fail("command " + std::string(m_command) + " read an argument that needs its invocation without it");
        return ArgumentType<T>::read(value, *m_invocation);
    } else {
        return ArgumentType<T>::read(value);
    }
}

template<typename T>
struct IsOptionalArgument : std::false_type { };
template<typename T>
struct IsOptionalArgument<std::optional<T>> : std::true_type { };

template<typename T>
Result<T> ArgumentReader::read(std::string_view key) const
{
    if constexpr (std::is_same_v<T, RawBody>) {
        if (auto const* bytes = std::get_if<Bytes>(&m_body))
            return RawBody { *bytes };
        return refuse(key, "command " + std::string(m_command) + " expected a raw bytes payload");
    } else if constexpr (IsOptionalArgument<T>::value) {
        nlohmann::json const* value = nullptr;
        switch (lookup(key, value)) {
        case Lookup::Found:
            break;
        case Lookup::Absent:
        case Lookup::Unnamed:
            return T {};
        case Lookup::BytesPayload:
            return std::unexpected(required(key).error());
        }
        if (value->is_null())
            return T {};
        auto read = readValue<typename T::value_type>(*value);
        if (!read)
            return refuse(key, read.error().message);
        return T { std::move(*read) };
    } else {
        auto value = required(key);
        if (!value)
            return std::unexpected(value.error());
        auto read = readValue<T>(**value);
        if (!read)
            return refuse(key, read.error().message);
        return read;
    }
}

template<>
struct ArgumentType<std::string> {
    static Result<std::string> read(nlohmann::json const&);
};

template<>
struct ArgumentType<bool> {
    static Result<bool> read(nlohmann::json const&);
};

template<>
struct ArgumentType<double> {
    static Result<double> read(nlohmann::json const&);
};

// The reason for an integer argument that is not an integer of the type's range: "u32", "i64".
Result<std::int64_t> readSignedInteger(nlohmann::json const&, std::int64_t min, std::int64_t max, std::string_view typeName);
Result<std::uint64_t> readUnsignedInteger(nlohmann::json const&, std::uint64_t max, std::string_view typeName);

template<std::integral T>
    requires(!std::is_same_v<T, bool>)
struct ArgumentType<T> {
    static constexpr std::string_view typeName()
    {
        constexpr bool isSigned = std::is_signed_v<T>;
        switch (sizeof(T)) {
        case 1:
            return isSigned ? "i8" : "u8";
        case 2:
            return isSigned ? "i16" : "u16";
        case 4:
            return isSigned ? "i32" : "u32";
        default:
            return isSigned ? "i64" : "u64";
        }
    }

    static Result<T> read(nlohmann::json const& value)
    {
        if constexpr (std::is_signed_v<T>) {
            auto read = readSignedInteger(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), typeName());
            if (!read)
                return std::unexpected(read.error());
            return static_cast<T>(*read);
        } else {
            auto read = readUnsignedInteger(value, std::numeric_limits<T>::max(), typeName());
            if (!read)
                return std::unexpected(read.error());
            return static_cast<T>(*read);
        }
    }
};

template<typename T>
struct ArgumentType<std::vector<T>> {
    static Result<std::vector<T>> read(nlohmann::json const& value)
    {
        if (!value.is_array())
            return fail(invalidTypeMessage(value, "a sequence"));
        std::vector<T> items;
        items.reserve(value.size());
        for (auto const& item : value) {
            auto read = ArgumentType<T>::read(item);
            if (!read)
                return std::unexpected(read.error());
            items.push_back(std::move(*read));
        }
        return items;
    }
};

template<>
struct ArgumentType<JsonObject> {
    static Result<JsonObject> read(nlohmann::json const&);
};

template<>
struct ArgumentType<nlohmann::json> {
    static Result<nlohmann::json> read(nlohmann::json const& value) { return value; }
};

}
