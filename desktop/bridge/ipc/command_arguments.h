#pragma once

#include "bridge/command_handler.h"
#include "core/error.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace quorvel::bridge {

// Reads the argument `key` of an invocation's JSON object body. Failures carry the complete
// text the page is answered with: "invalid args `<key>` for command `<command>`: <reason>".
Result<nlohmann::json const*> argumentValue(Invocation const&, std::string_view key);
Result<std::string> stringArgument(Invocation const&, std::string_view key);

// "invalid args `<key>` for command `<command>`: <reason>".
std::string invalidArgsMessage(std::string_view command, std::string_view key, std::string_view reason);

}
