#pragma once

#include "core/error.h"

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::bridge {

// A bracketed class of a glob pattern: "[a-z]", "[!0-9]" or "[^0-9]" negated, "]" first or "-"
// first or last standing for themselves; ranges of code points.
struct CharacterClass {
    std::vector<std::pair<char32_t, char32_t>> ranges;
    bool negated = false;

    bool contains(char32_t) const;

    // Reads the class that starts just past the "[" at `position - 1` of `pattern`; answers the
    // position past its "]". Refuses an unclosed class or a reversed range with
    // "<kind> `<pattern>` has …".
    static Result<std::size_t> parse(std::string_view kind, std::string_view pattern, std::size_t position, CharacterClass&);
};

}
