#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

// The one place that walks UTF-8 and decodes percent escapes.

// Replaces each "%XY" with the byte it names; a "%" not followed by two hex digits stays as is.
std::string percentDecode(std::string_view text);

// Length of the well-formed UTF-8 sequence that starts at `at`, or 0 when the bytes there do not
// start one (a stray continuation byte, an overlong form, a surrogate, a value above U+10FFFF, a
// sequence cut short).
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t at);

// The code point of the well-formed sequence of `length` bytes at `at`.
char32_t decodeUtf8Sequence(std::string_view bytes, std::size_t at, std::size_t length);

bool isValidUtf8(std::span<std::uint8_t const> bytes);
bool isValidUtf8(std::string_view bytes);

// `bytes` as UTF-8 text, with every maximal ill-formed part replaced by one U+FFFD (a sequence
// cut short counts once, as browsers decode it).
std::string toValidUtf8(std::span<std::uint8_t const> bytes);
std::string toValidUtf8(std::string_view bytes);

// Whether `text` is valid UTF-8 made only of Unicode letters (with the marks that combine with
// them), numbers, and the ASCII characters in `alsoAllowed`.
bool isAlphanumericText(std::string_view text, std::string_view alsoAllowed);

}
