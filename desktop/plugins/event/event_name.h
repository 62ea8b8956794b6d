#pragma once

#include "core/error.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::plugins::event {

// Why an event name is refused; the page gets it inside the invalid-args text.
inline constexpr char kInvalidEventNameMessage[] = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// The longest event name, in bytes. Real names are words and paths of a few dozen characters
// ("quorvel://close-requested", "chat:message-received"); names far past that are a page growing
// the listener table and the scripts that carry each name, so they are refused.
inline constexpr std::size_t kMaxEventNameBytes = 1024;
inline constexpr char kEventNameTooLongMessage[] = "Event name must be at most 1024 bytes long.";

// An argument that names an event; read with readEventName.
struct EventName {
    std::string text;
};

// Unicode letters and numbers, "-", "/", ":" and "_"; the empty name is allowed; no longer than
// kMaxEventNameBytes. Names go into
// evaluated scripts between single quotes, and none of these characters can end the literal.
bool isValidEventName(std::string_view);

// An event name argument: a string that isValidEventName accepts. The error is the reason alone
// (the length message for a name too long, else the character message), for the argument reader
// to wrap.
Result<std::string> readEventName(nlohmann::json const&);

// The name of an event the shell emits: the reserved prefix and `suffix` ("resize").
std::string shellEventName(std::string_view suffix);

}
