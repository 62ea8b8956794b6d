/*
 * Turns the JSON text of a posted message into an InvokeRequest, or into the error text of the
 * first check that fails. parseFallbackMessage parses the text, then reads the fields one after
 * another through the small helpers above it, each of which returns either a value or a finished
 * message. Nothing is kept between calls, and no partly filled request is ever returned.
 */
#include "bridge/ipc/json_reader.h"
#include "bridge/ipc/request_parsers.h"
#include "core/reserved_names.h"
#include "bridge/ipc/text_checks.h"

#include <limits>

namespace quorvel::bridge {

namespace {

using nlohmann::json;

// The pointer refers into `object`, so it is good only while that object lives unchanged. A member
// that is present but null counts as found.
Result<json const*> member(json const& object, std::string const& name)
{
    auto found = object.find(name);
    if (found == object.end())
        return fail("missing field `" + name + "`");
    return &*found;
}

Result<std::string> stringMember(json const& object, std::string const& name)
{
    auto value = member(object, name);
    if (!value)
        return std::unexpected(value.error());
    if (!(*value)->is_string())
        return fail(invalidTypeMessage(**value, "a string"));
    return (*value)->get<std::string>();
}

// The reader stores non-negative integers as unsigned, so 4294967295 passes the first test, while
// 4294967296 and -1 fall to the range message. 1.0 is a float and gets the type message, as does a
// string.
Result<std::uint32_t> callbackMember(json const& object, std::string const& name)
{
    auto value = member(object, name);
    if (!value)
        return std::unexpected(value.error());
    json const& number = **value;
    if (number.is_number_unsigned() && number.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
        return static_cast<std::uint32_t>(number.get<std::uint64_t>());
    if (number.is_number_integer())
        return fail("invalid value: " + describeJsonValue(number) + ", expected u32");
    return fail(invalidTypeMessage(number, "u32"));
}

// Absent or null headers give an empty list, but a single bad entry refuses the whole message.
Result<HeaderList> optionHeaders(json const& options)
{
    HeaderList headers;
    auto found = options.find("headers");
    if (found == options.end() || found->is_null())
        return headers;
    if (!found->is_object())
        return fail(invalidTypeMessage(*found, "a map"));
    for (auto const& [name, value] : found->items()) {
        if (!value.is_string())
            return fail(invalidTypeMessage(value, "a string"));
        // A reference suffices here: the text is copied into the list only once both name and
        // value pass.
        auto const& text = value.get_ref<std::string const&>();
        if (!isValidHeaderName(name) || !isValidHeaderValue(text))
            return fail("invalid header `" + name + "` `" + text + "`");
        headers.emplace_back(name, text);
    }
    return headers;
}

// Options may be absent or null. "customProtocolIpcBlocked" is read for its type only: on this
// platform the transport in use changes nothing.
Result<HeaderList> options(json const& message)
{
    auto found = message.find("options");
    if (found == message.end() || found->is_null())
        return HeaderList {};
    if (!found->is_object())
        return fail(invalidTypeMessage(*found, "struct Options"));
    if (auto blocked = found->find("customProtocolIpcBlocked"); blocked != found->end() && !blocked->is_boolean())
        return fail(invalidTypeMessage(*blocked, "a boolean"));
    return optionHeaders(*found);
}

}

Result<InvokeRequest> parseFallbackMessage(std::string_view text, std::optional<Url> const& pageUrl)
{
    auto parsed = parseJson(text);
    if (!parsed)
        return std::unexpected(parsed.error());
    json& message = *parsed;
    if (!message.is_object())
        return fail(invalidTypeMessage(message, "struct Message"));

    // The order of these checks decides which error is reported when several fields are wrong.
    auto command = stringMember(message, "cmd");
    if (!command)
        return std::unexpected(command.error());
    auto callback = callbackMember(message, "callback");
    if (!callback)
        return std::unexpected(callback.error());
    auto error = callbackMember(message, "error");
    if (!error)
        return std::unexpected(error.error());
    auto headers = options(message);
    if (!headers)
        return std::unexpected(headers.error());
    // Only presence is checked, so a null payload is accepted. Without this check, the operator[]
    // below would insert a null for a missing one.
    if (auto payload = member(message, "payload"); !payload)
        return std::unexpected(payload.error());
    auto key = stringMember(message, kInvokeKeyMember);
    if (!key)
        return std::unexpected(key.error());

    // The payload is moved out rather than copied, which is why `message` is not const; the other
    // fields were already copied out of it. The address is the caller's, never one named in the
    // message.
    return InvokeRequest {
        .command = std::move(*command),
        .callback = *callback,
        .error = *error,
        .url = pageUrl,
        .body = std::move(message["payload"]),
        .headers = std::move(*headers),
        .invokeKey = std::move(*key),
    };
}

}
