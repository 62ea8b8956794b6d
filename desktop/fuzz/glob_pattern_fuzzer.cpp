// Any label pattern a scope can hold and any label a page can send: parsed or refused with a
// message, and matched within (tokens + 1) × (label length + 1) steps whatever the stars. An
// input is the pattern and the label, separated by a NUL byte.
#include "bridge/access/glob_pattern.h"
#include "fuzz_input.h"

#include <cstdint>

namespace {

constexpr std::size_t kMaxSteps = std::size_t(1) << 22;
constexpr char kNoMatch[] = "parsed, no match";

}

std::vector<std::string> quorvel::fuzz::seeds()
{
    using quorvel::fuzz::joinFields;
    return {
        joinFields({ "main", "main" }),
        joinFields({ "win-*", "win-2" }),
        joinFields({ "?ain", "main" }),
        joinFields({ "[a-z]*[!0-9]", "ab" }),
        joinFields({ "[]x]-[^-]", "]-y" }),
        joinFields({ "f*n?[é-ü]", "fünfé" }),
        joinFields({ "*aaaaaaaab", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" }),
        joinFields({ "*?*?*?c", "xxxxxxxxxxxx" }),
        // A near miss: an unclosed class.
        joinFields({ "[a", "a" }),
    };
}

std::vector<char const*> quorvel::fuzz::stages()
{
    return { quorvel::fuzz::kAccepted, quorvel::fuzz::kRefused, kNoMatch };
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const parts = quorvel::fuzz::fields(data, size, 2);
    auto const pattern = quorvel::bridge::GlobPattern::parse(parts[0]);
    if (!pattern) {
        if (pattern.error().message.empty())
            __builtin_trap();
        quorvel::fuzz::reached(quorvel::fuzz::kRefused);
        return 0;
    }
    // Matching costs up to (tokens + 1) × (label length + 1) steps by design; patterns come from
    // the build's scope files and are short. Longer inputs only take the same loops longer, past
    // the fuzzer's time limit for one run, so they are left out.
    if ((pattern->tokenCount() + 1) * (parts[1].size() + 1) > kMaxSteps)
        return 0;
    std::size_t steps = 0;
    bool const matches = pattern->matches(parts[1], steps);
    if (steps > (pattern->tokenCount() + 1) * (parts[1].size() + 1))
        __builtin_trap();
    // A pattern always matches its own text when it has no special characters.
    if (parts[0].find_first_of("*?[") == std::string::npos && !pattern->matches(parts[0]))
        __builtin_trap();
    if (matches)
        quorvel::fuzz::reached(quorvel::fuzz::kAccepted);
    else
        quorvel::fuzz::reached(kNoMatch);
    return 0;
}
