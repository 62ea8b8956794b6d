#pragma once

#include "bridge/ipc/invoke.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::bridge {

// JSON longer than this is handed to JSON.parse as a string literal, which the engine reads
// faster than the same text as a script object literal.
inline constexpr std::size_t kJsonParseThreshold = 10240;
// The engine's longest string; a JSON.parse literal this long or longer cannot be built.
inline constexpr std::size_t kMaxScriptStringLength = (std::size_t(1) << 30) - 2;

// "window.<bridge>.runCallback(<id>, <value>)": the script that hands `value` to a page callback.
std::string runCallbackScript(std::uint32_t id, std::string_view value);

// `json` as a script expression: as is, or as JSON.parse('…') when it is a large object or array
// and that form stays shorter than `maxLiteralLength`.
std::string jsonScriptValue(std::string const& json, std::size_t maxLiteralLength = kMaxScriptStringLength);

// "[0,1,255]": bytes as a JSON array of numbers.
std::string bytesAsJsonArray(Bytes const&);

// The length of the JSON.parse('…') form of `json`.
std::size_t jsonParseFormLength(std::string_view json);

// The script that answers an invocation on the fallback transport.
std::string answerScript(InvokeResponse const&, std::uint32_t callback, std::uint32_t error);

}
