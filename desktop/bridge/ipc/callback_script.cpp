/*
 * Builds the script text that hands values to page callbacks. answerScript picks the callback for
 * the outcome, jsonScriptValue chooses how the JSON is written, and runCallbackScript wraps the
 * result in the call.
 */
#include "bridge/ipc/callback_script.h"

#include "core/reserved_names.h"

#include <algorithm>
#include <type_traits>

namespace quorvel::bridge {

namespace {

constexpr std::string_view kJsonParseOpen = "JSON.parse('";
constexpr std::string_view kJsonParseClose = "')";

}

std::string bytesAsJsonArray(Bytes const& bytes)
{
    std::string text = "[";
    // Room for the worst case: three digits and a comma per byte, plus the brackets.
    text.reserve(bytes.size() * 4 + 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            text += ',';
        text += std::to_string(bytes[i]);
    }
    return text + "]";
}

std::string runCallbackScript(std::uint32_t id, std::string_view value)
{
    std::string script = "window.";
    script += kBridgeObjectName;
    script += ".runCallback(";
    script += std::to_string(id);
    script += ", ";
    // Inserted verbatim, so it must already be a script expression; plain text would be run as
    // code.
    script += value;
    script += ")";
    return script;
}

std::size_t jsonParseFormLength(std::string_view json)
{
    // Each backslash or single quote gains one character: {"a":"it's"} has 12 and one quote,
    // giving 12 + 12 + 1 + 2 = 27.
    auto const escaped = std::ranges::count_if(json, [](char c) { return c == '\\' || c == '\''; });
    return kJsonParseOpen.size() + json.size() + std::size_t(escaped) + kJsonParseClose.size();
}

std::string jsonScriptValue(std::string const& json, std::size_t maxLiteralLength)
{
    // The size test comes first, so front() is never called on empty text.
    bool const large = json.size() > kJsonParseThreshold && (json.front() == '{' || json.front() == '[');
    if (!large || jsonParseFormLength(json) >= maxLiteralLength)
        return json;
    std::string value;
    value.reserve(jsonParseFormLength(json));
    value += kJsonParseOpen;
    for (char c : json) {
        // The script literal removes one level of escaping. Without the added backslash, a \n
        // inside a JSON string would reach JSON.parse as a raw line break, which it rejects.
        if (c == '\\' || c == '\'')
            value += '\\';
        value += c;
    }
    value += kJsonParseClose;
    return value;
}

std::string answerScript(InvokeResponse const& response, std::uint32_t callback, std::uint32_t error)
{
    return std::visit([&](auto const& answer) {
        using Answer = std::decay_t<decltype(answer)>;
        if constexpr (std::is_same_v<Answer, JsonSuccess>)
            return runCallbackScript(callback, jsonScriptValue(answer.json));
        else if constexpr (std::is_same_v<Answer, BytesSuccess>)
            return runCallbackScript(callback, jsonScriptValue(bytesAsJsonArray(answer.bytes)));
        else
            return runCallbackScript(error, jsonScriptValue(answer.json));
    }, response);
}

}
