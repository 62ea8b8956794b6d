#pragma once

#include "core/error.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::bridge {

// Arrays and objects nested deeper than this are refused: everything that walks a value (copying,
// comparing, writing it out) recurses once per level, and pages choose the depth.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Parses JSON text; never throws. Every failure is the reader's message ending with
// " at line L column C": syntax errors, numbers outside the range of a double ("number overflow
// parsing '1e400'") and nesting deeper than kMaxJsonDepth ("recursion limit exceeded").
Result<nlohmann::json> parseJson(std::string_view text);

// The kind and value found, as type mismatches name it: "integer `5`", "string \"x\"", "null",
// "sequence", "map".
std::string describeJsonValue(nlohmann::json const&);

// "invalid type: <found>, expected <expected>".
std::string invalidTypeMessage(nlohmann::json const& found, std::string_view expected);

}
