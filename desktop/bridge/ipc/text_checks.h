#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::bridge {

// Tab or printable ASCII only: what a header value must hold to be read as text.
bool isVisibleHeaderText(std::string_view);

// A decimal unsigned 32-bit number with an optional leading "+"; nothing else.
std::optional<std::uint32_t> parseUnsigned32(std::string_view);

// type "/" subtype followed by optional "; name=value" parameters.
bool isWellFormedMediaType(std::string_view);

// Valid as an HTTP header name and value.
bool isValidHeaderName(std::string_view);
bool isValidHeaderValue(std::string_view);

}
