/*
 * Looks up arguments directly on an Invocation, without an ArgumentReader. argumentValue finds the
 * value or explains why there is none, and stringArgument adds the type check on top; both
 * failures carry the key and the command name.
 */
#include "bridge/ipc/command_arguments.h"

#include "bridge/ipc/json_reader.h"

namespace quorvel::bridge {

std::string invalidArgsMessage(std::string_view command, std::string_view key, std::string_view reason)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

Result<nlohmann::json const*> argumentValue(Invocation const& invocation, std::string_view key)
{
    auto const& command = invocation.command;
    auto const refuse = [&](std::string const& reason) { return fail(invalidArgsMessage(command, key, reason)); };
    if (key.empty())
        return refuse("command " + command + " has an argument with no name with a non-optional value");
    // Rules out bytes before the std::get below, which would throw on them.
    if (std::holds_alternative<Bytes>(invocation.body))
        return refuse("command " + command + " expected a value for key " + std::string(key) + " but the IPC call used a bytes payload");
    auto const& body = std::get<nlohmann::json>(invocation.body);
    if (!body.is_object())
        return refuse("command " + command + " missing required key " + std::string(key));
    auto found = body.find(key);
    if (found == body.end())
        return refuse("command " + command + " missing required key " + std::string(key));
    // Points into the invocation's body, so it must not be kept beyond the invocation.
    return &*found;
}

Result<std::string> stringArgument(Invocation const& invocation, std::string_view key)
{
    auto value = argumentValue(invocation, key);
    if (!value)
        return std::unexpected(value.error());
    // A null value counts as present, so it gets past argumentValue and is refused here as the
    // wrong type, not as a missing key.
    if (!(*value)->is_string())
        return fail(invalidArgsMessage(invocation.command, key, invalidTypeMessage(**value, "a string")));
    return (*value)->get<std::string>();
}

}
