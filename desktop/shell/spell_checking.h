#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::shell {

// The spell checker's language when the user's locale names none.
inline constexpr char kFallbackSpellCheckingLanguage[] = "en_US";

// The spell checker's languages for the user's locale, most preferred first. `localeNames` are
// the locale's names as the toolkit lists them ("de_AT.UTF-8@euro", "de_AT", "de", "C"): each
// loses its encoding and modifier; the "C" and "POSIX" locales, names that are not a language
// tag and repeats are left out. When nothing is left, the fallback language alone.
std::vector<std::string> spellCheckingLanguages(std::span<std::string_view const> localeNames);

}
