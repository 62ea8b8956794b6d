/*
 * Parses a bracketed class into inclusive code point ranges and tests characters against them.
 */
#include "bridge/access/character_class.h"

#include "bridge/access/utf8_cursor.h"

#include <algorithm>
#include <string>

namespace quorvel::bridge {

bool CharacterClass::contains(char32_t character) const
{
    bool const inRange = std::ranges::any_of(ranges, [&](auto const& range) { return range.first <= character && character <= range.second; });
    // For "[!0-9]", '5' is in range and so refused, while 'a' is not and so accepted.
    return inRange != negated;
}

Result<std::size_t> CharacterClass::parse(std::string_view kind, std::string_view pattern, std::size_t position, CharacterClass& characterClass)
{
    if (position < pattern.size() && (pattern[position] == '!' || pattern[position] == '^')) {
        characterClass.negated = true;
        ++position;
    }
    bool first = true;
    while (position < pattern.size()) {
        // A leading "]" is a member, so "[]a]" holds "]" and "a", and "[]" alone is unclosed.
        if (pattern[position] == ']' && !first)
            return position + 1;
        first = false;
        char32_t const low = readCodePoint(pattern, position);
        char32_t high = low;
        // A "-" makes a range only when something other than "]" follows; "[a-]" holds "a" and
        // "-".
        if (position + 1 < pattern.size() && pattern[position] == '-' && pattern[position + 1] != ']') {
            ++position;
            high = readCodePoint(pattern, position);
            if (high < low)
                return fail(std::string(kind) + " `" + std::string(pattern) + "` has a reversed range in a character class");
        }
        // A single character becomes a range whose two ends are equal.
        characterClass.ranges.emplace_back(low, high);
    }
    return fail(std::string(kind) + " `" + std::string(pattern) + "` has an unclosed character class");
}

}
