/*
 * Turns the JSON body of an invocation into typed C++ arguments and builds the refusal texts for
 * those that do not fit. ArgumentReader finds a value by key, and the ArgumentType readers check
 * its JSON kind before converting it, so a wrong kind comes back as an error instead of an
 * nlohmann exception. These readers return a bare reason; the read template in the header passes
 * it to refuse, which adds the key and the command.
 */
#include "bridge/ipc/argument_reader.h"

namespace quorvel::bridge {

std::string invalidValueMessage(nlohmann::json const& found, std::string_view expected)
{
    return "invalid value: " + describeJsonValue(found) + ", expected " + std::string(expected);
}

std::string invalidArgsMessage(std::string_view command, std::string_view key, std::string_view reason)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

ArgumentReader::ArgumentReader(std::string_view command, InvokeBody const& body, Invocation const* invocation)
    : m_command(command)
    , m_body(body)
    , m_invocation(invocation)
{
}

ArgumentReader::Lookup ArgumentReader::lookup(std::string_view key, nlohmann::json const*& value) const
{
    // Tested before the payload kind, so an empty key is Unnamed even when the body is bytes; an
    // optional argument then reads as empty instead of failing.
    if (key.empty())
        return Lookup::Unnamed;
    // Has to precede the std::get below, which throws when the body holds bytes.
    if (std::holds_alternative<Bytes>(m_body))
        return Lookup::BytesPayload;
    auto const& body = std::get<nlohmann::json>(m_body);
    if (!body.is_object())
        return Lookup::Absent;
    auto found = body.find(key);
    if (found == body.end())
        return Lookup::Absent;
    // Points into the body, so the result is valid only as long as the body is alive and
    // unchanged.
    value = &*found;
    return Lookup::Found;
}

Result<nlohmann::json const*> ArgumentReader::required(std::string_view key) const
{
    std::string const command(m_command);
    nlohmann::json const* value = nullptr;
    switch (lookup(key, value)) {
    case Lookup::Found:
        return value;
    case Lookup::Unnamed:
        return refuse(key, "command " + command + " has an argument with no name with a non-optional value");
    case Lookup::BytesPayload:
        return refuse(key, "command " + command + " expected a value for key " + std::string(key) + " but the IPC call used a bytes payload");
    case Lookup::Absent:
        return refuse(key, "command " + command + " missing required key " + std::string(key));
    }
    return refuse(key, "command " + command + " missing required key " + std::string(key));
}

std::unexpected<Error> ArgumentReader::refuse(std::string_view key, std::string_view reason) const
{
    return fail(invalidArgsMessage(m_command, key, reason));
}

Result<std::string> ArgumentType<std::string>::read(nlohmann::json const& value)
{
    if (!value.is_string())
        return fail(invalidTypeMessage(value, "a string"));
    return value.get<std::string>();
}

Result<bool> ArgumentType<bool>::read(nlohmann::json const& value)
{
    if (!value.is_boolean())
        return fail(invalidTypeMessage(value, "a boolean"));
    return value.get<bool>();
}

Result<double> ArgumentType<double>::read(nlohmann::json const& value)
{
    // Integers pass this test too, so 5 is read as 5.0.
    if (!value.is_number())
        return fail(invalidTypeMessage(value, "f64"));
    return value.get<double>();
}

Result<JsonObject> ArgumentType<JsonObject>::read(nlohmann::json const& value)
{
    if (!value.is_object())
        return fail(invalidTypeMessage(value, "a map"));
    return JsonObject { value };
}

Result<std::int64_t> readSignedInteger(nlohmann::json const& value, std::int64_t min, std::int64_t max, std::string_view typeName)
{
    // nlohmann counts unsigned values as integers as well, so they are handled first: read as
    // std::int64_t, 18446744073709551615 would become -1 and pass. For an i8, 200 is refused here
    // as above 127, while -129 fails the min test below.
    if (value.is_number_unsigned()) {
        auto const number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(max))
            return fail(invalidValueMessage(value, typeName));
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) {
        auto const number = value.get<std::int64_t>();
        if (number < min || number > max)
            return fail(invalidValueMessage(value, typeName));
        return number;
    }
    return fail(invalidTypeMessage(value, typeName));
}

Result<std::uint64_t> readUnsignedInteger(nlohmann::json const& value, std::uint64_t max, std::string_view typeName)
{
    // Accepts both integer kinds; 5.0 is a float and is refused as the wrong type although its
    // value is whole.
    if (!value.is_number_integer())
        return fail(invalidTypeMessage(value, typeName));
    // Parsed text gives non-negative numbers the unsigned kind; values built in C++ may be signed.
    if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0)
        return fail(invalidValueMessage(value, typeName));
    // Negatives must be gone by now: -1 would convert to 18446744073709551615, which the u64 limit
    // lets through.
    auto const number = value.get<std::uint64_t>();
    if (number > max)
        return fail(invalidValueMessage(value, typeName));
    return number;
}

}
