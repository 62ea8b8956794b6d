// Any command name a page can send: refused or granted by the built-in table, never a crash.
#include "bridge/access/access_authority.h"
#include "fuzz_input.h"

#include <cstdlib>

std::vector<std::string> quorvel::fuzz::seeds()
{
    using quorvel::fuzz::joinFields;
    return { joinFields({ "plugin:opener|open_url", "main" }), joinFields({ "plugin:app|version", "main" }),
        joinFields({ "plugin:window|set_title", "main" }), joinFields({ "plugin:app|version", "other" }) };
}

std::vector<char const*> quorvel::fuzz::stages()
{
    return { quorvel::fuzz::kAccepted, quorvel::fuzz::kRefused };
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // Built by the first input and kept for all later ones. Without it no input can be judged, so
    // failing to build it aborts.
    static auto const authority = quorvel::bridge::AccessAuthority::create();
    if (!authority)
        std::abort();
    auto const parts = quorvel::fuzz::fields(data, size, 2);
    static quorvel::bridge::Origin const local = quorvel::bridge::LocalOrigin {};
    // The parse result is used unchecked because the text is fixed and parses.
    static quorvel::bridge::Origin const remote = quorvel::bridge::RemoteOrigin { *quorvel::Url::parse("https://chat.quorvel.app/") };
    (*authority)->appliesTo(parts[0]);
    // A remote page is granted nothing.
    if ((*authority)->resolveAccess(parts[0], parts[1], parts[1], remote))
        __builtin_trap();
    // The second field serves as both the second and the third argument, so those two never differ
    // in this target. Either outcome is fine for a local page and is only reported as a stage.
    if ((*authority)->resolveAccess(parts[0], parts[1], parts[1], local))
        quorvel::fuzz::reached(quorvel::fuzz::kAccepted);
    else
        quorvel::fuzz::reached(quorvel::fuzz::kRefused);
    return 0;
}
