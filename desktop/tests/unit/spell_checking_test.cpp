/*
 * Checks how the list of locale names is turned into the languages for spell checking, in order
 * and without repeats.
 */
#include "shell/spell_checking.h"

#include <gtest/gtest.h>

namespace quorvel::shell {
namespace {

TEST(SpellCheckingTest, LanguagesComeFromTheLocaleNamesInOrder)
{
    using Names = std::vector<std::string_view>;
    using Languages = std::vector<std::string>;
    // Encoding and modifier are cut off first, so de_AT.UTF-8@euro and de_AT@euro both give de_AT,
    // which is kept once at its first place. Names such as C, POSIX or english_ do not have the
    // form of a language and are left out; when nothing remains, the answer is en_US.
    struct Case {
        char const* name;
        Names localeNames;
        Languages languages;
    } const cases[] = {
        { "US English", { "en_US.UTF-8", "en_US", "en.UTF-8", "en", "C" }, { "en_US", "en" } },
        { "modifier and encoding", { "de_AT.UTF-8@euro", "de_AT.UTF-8", "de_AT@euro", "de_AT", "de.UTF-8@euro", "de.UTF-8", "de@euro", "de", "C" }, { "de_AT", "de" } },
        { "several languages", { "fr_CA", "fr", "en_GB", "en", "C" }, { "fr_CA", "fr", "en_GB", "en" } },
        { "three-letter language and script", { "ast_ES", "sr_RS@latin", "C" }, { "ast_ES", "sr_RS" } },
        { "C locale only", { "C.UTF-8", "C" }, { "en_US" } },
        { "POSIX locale only", { "POSIX", "C" }, { "en_US" } },
        { "no names at all", {}, { "en_US" } },
        { "not language tags", { "", ".UTF-8", "@euro", "e", "english_", "12_34", "en_U$", "../en_US", "en US" }, { "en_US" } },
        { "repeats kept once, first place", { "pt_BR", "en", "pt_BR.UTF-8", "en", "C" }, { "pt_BR", "en" } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(spellCheckingLanguages(c.localeNames), c.languages) << c.name;
}

}
}
