#pragma once

#include "core/error.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace quorvel::bridge {

// Parses JSON text. A syntax error's message ends with " at line L column C".
Result<nlohmann::json> parseJson(std::string_view text);

// The kind and value found, as type mismatches name it: "integer `5`", "string \"x\"", "null",
// "sequence", "map".
std::string describeJsonValue(nlohmann::json const&);

// "invalid type: <found>, expected <expected>".
std::string invalidTypeMessage(nlohmann::json const& found, std::string_view expected);

}
