/*
 * Turns locale names into spell-checker language tags: each name is trimmed, tested by its shape
 * alone and kept in first-seen order.
 */
#include "shell/spell_checking.h"

#include <algorithm>

namespace quorvel::shell {

namespace {

// A language tag as dictionaries are named: letters, then an optional region or script of
// letters and digits after "_" or "-".
bool isLanguageTag(std::string_view name)
{
    auto const language = name.substr(0, name.find_first_of("_-"));
    if (language.size() < 2 || language.size() > 3)
        return false;
    auto const isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto const isAlphanumeric = [&](char c) { return isLetter(c) || (c >= '0' && c <= '9'); };
    if (!std::ranges::all_of(language, isLetter))
        return false;
    if (language.size() == name.size())
        return true;
    // A separator with nothing after it, as in "de_", is refused. So is a second separator:
    // "zh_Hant_TW" fails because "_" is not alphanumeric.
    auto const rest = name.substr(language.size() + 1);
    return !rest.empty() && std::ranges::all_of(rest, isAlphanumeric);
}

}

std::vector<std::string> spellCheckingLanguages(std::span<std::string_view const> localeNames)
{
    std::vector<std::string> languages;
    for (auto name : localeNames) {
        // Trimming comes before the tests, so "C.UTF-8" is dropped as "C", and "de_AT.UTF-8" and
        // "de_AT" count as one.
        name = name.substr(0, name.find_first_of(".@"));
        if (name == "C" || name == "POSIX" || !isLanguageTag(name))
            continue;
        if (std::ranges::find(languages, name) == languages.end())
            languages.emplace_back(name);
    }
    if (languages.empty())
        languages.emplace_back(kFallbackSpellCheckingLanguage);
    return languages;
}

}
