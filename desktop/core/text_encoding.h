#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

// Replaces each "%XY" with the byte it names; a "%" not followed by two hex digits stays as is.
std::string percentDecode(std::string_view text);

bool isValidUtf8(std::span<std::uint8_t const> bytes);

// `bytes` as UTF-8 text, with every invalid sequence replaced by U+FFFD.
std::string toValidUtf8(std::span<std::uint8_t const> bytes);
std::string toValidUtf8(std::string_view bytes);

// Whether `text` is valid UTF-8 made only of Unicode letters (with the marks that combine with
// them), numbers, and the ASCII characters in `alsoAllowed`.
bool isAlphanumericText(std::string_view text, std::string_view alsoAllowed);

}
