#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel::bridge {

// Reads one code point at `position` and moves past it. Bytes that are not well-formed UTF-8 are
// read one at a time as values above U+10FFFF, so that any byte string can be matched and no two
// different inputs read the same.
char32_t readCodePoint(std::string_view text, std::size_t& position);

}
