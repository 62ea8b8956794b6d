// Any URL, path or application name a page can send to the opener: decided by the built-in
// scope and by path scopes, and turned into launcher arguments, without a crash; an allowed URL
// always reaches the launcher as exactly one argument that is not an option.
#include "bridge/access/access_authority.h"
#include "fuzz_input.h"
#include "plugins/opener/launcher.h"
#include "plugins/opener/opener_scope.h"

#include <cstdlib>

using namespace quorvel::plugins::opener;

namespace {

// Where the programs are makes no difference to the command; only whether they were found.
LauncherPrograms const kPrograms { "/usr/bin/xdg-open", "/usr/bin/gtk-launch" };

}

std::vector<std::string> quorvel::fuzz::seeds()
{
    using quorvel::fuzz::joinFields;
    return { joinFields({ "https://example.org/a?b#c", "/home/ada/notes/x.txt", "" }),
        joinFields({ "mailto:ada@example.org", "/srv/www/ab.txt", "firefox" }),
        joinFields({ "tel:+441234", "/home/ada/.ssh/id_rsa", "" }),
        joinFields({ "-https://x", "/home/ada/../../etc/passwd", "" }) };
}

std::vector<char const*> quorvel::fuzz::stages()
{
    return { quorvel::fuzz::kAccepted, quorvel::fuzz::kRefused };
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static BaseDirectories const directories(BaseDirectories::Table { { "HOME", "/home/ada" } });
    static auto const builtIn = [] {
        auto authority = quorvel::bridge::AccessAuthority::create();
        if (!authority)
            std::abort();
        auto global = (*authority)->globalScope<ScopeEntry>("opener", [](nlohmann::json const& v) { return readScopeEntry(v, directories); });
        if (!global)
            std::abort();
        return std::make_pair(*authority, *global);
    }();
    static auto const paths = [] {
        quorvel::bridge::ScopeEntries<ScopeEntry> entries;
        for (auto const* path : { "$HOME/**", "/srv/*/[a-z]?.txt" })
            entries.allow.push_back(*readScopeEntry({ { "path", path }, { "app", true } }, directories));
        entries.deny.push_back(*readScopeEntry({ { "path", "$HOME/.ssh/**" } }, directories));
        return entries;
    }();

    auto const parts = quorvel::fuzz::fields(data, size, 3);
    std::optional<std::string> const with = parts[2].empty() ? std::nullopt : std::optional(parts[2]);
    auto const urlScope = combineScopes({}, *builtIn.second);
    bool accepted = false;
    if (checkUrl(urlScope, parts[0], with)) {
        accepted = true;
        auto command = launchCommand(kPrograms, TargetKind::Url, parts[0], with);
        if (command && (command->argv.size() != 2 || command->argv[1] != parts[0] || parts[0].starts_with('-')))
            __builtin_trap();
    }
    auto const pathScope = combineScopes(paths, {});
    accepted = checkPath(pathScope, parts[1], with, LeadingDot::OnlyLiteral).has_value() || accepted;
    accepted = checkPath(pathScope, parts[1], with, LeadingDot::MatchedByWildcards).has_value() || accepted;
    launchCommand(kPrograms, TargetKind::Path, parts[1], with);
    if (accepted)
        quorvel::fuzz::reached(quorvel::fuzz::kAccepted);
    else
        quorvel::fuzz::reached(quorvel::fuzz::kRefused);
    return 0;
}
