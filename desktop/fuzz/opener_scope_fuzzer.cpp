// Any scope entry the opener's configuration can hold, read as a page's target would meet it: the
// entry is read or refused with a message, its URL or path pattern decides the target without a
// crash, and path normalisation never leaves a "." or ".." or an empty name behind. An input is
// the entry's JSON text, the URL or path, and the application, separated by NUL bytes; the entry
// text is tried as a bare path pattern too.
#include "bridge/ipc/json_reader.h"
#include "fuzz_input.h"
#include "plugins/opener/file_system_scope.h"
#include "plugins/opener/opener_scope.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using namespace quorvel::plugins::opener;

namespace {

constexpr std::size_t kMaxSteps = std::size_t(1) << 22;
constexpr char kEntryRead[] = "scope entry read";

void checkNormal(std::string_view path)
{
    auto const normal = lexicallyNormal(path);
    if (normal.empty() || normal[0] != '/' || (normal.size() > 1 && normal.back() == '/'))
        __builtin_trap();
    if (normal.find("//") != std::string::npos || normal.find("/./") != std::string::npos
        || normal.find("/../") != std::string::npos || normal.ends_with("/.") || normal.ends_with("/.."))
        __builtin_trap();
    if (lexicallyNormal(normal) != normal)
        __builtin_trap();
}

}

std::vector<std::string> quorvel::fuzz::seeds()
{
    using quorvel::fuzz::joinFields;
    return {
        joinFields({ "{\"url\":\"https://*.example.org/*\"}", "https://a.example.org/x", "" }),
        joinFields({ "{\"url\":\"mailto:*\",\"app\":true}", "mailto:ada@example.org", "thunderbird" }),
        joinFields({ "{\"url\":\"https://x/*\",\"app\":\"firefox\"}", "https://x/y", "firefox" }),
        joinFields({ "{\"path\":\"$HOME/**\"}", "/home/ada/notes/../x.txt", "" }),
        joinFields({ "{\"path\":\"$APPDATA/*.[ch]\",\"app\":false}", "/home/ada/.local/share/app/a.c", "" }),
        joinFields({ "{\"path\":\"/srv/\\\\*/?.txt\",\"app\":\"inAppBrowser\"}", "/srv/*/a.txt", "inAppBrowser" }),
        joinFields({ "/home/**/.ssh/[!.]*", "/home/ada/./.ssh//id_rsa", "" }),
        // Near misses: an unresolved variable, an app of another type, neither shape.
        joinFields({ "{\"path\":\"$NOWHERE/x\"}", "/x", "" }),
        joinFields({ "{\"url\":\"https://x/*\",\"app\":5}", "https://x/", "" }),
        joinFields({ "{\"file\":\"/x\"}", "/x", "" }),
    };
}

std::vector<char const*> quorvel::fuzz::stages()
{
    return { kEntryRead, quorvel::fuzz::kAccepted, quorvel::fuzz::kRefused };
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static BaseDirectories const directories(BaseDirectories::Table { { "HOME", "/home/ada" }, { "APPDATA", "/home/ada/.local/share/app" } });
    auto const parts = quorvel::fuzz::fields(data, size, 3);
    // Matching a path pattern costs up to (pattern + 1) × (path + 1) steps by design; patterns
    // come from the build's capability files and are short, and the opener refuses paths of
    // PATH_MAX bytes or more. Longer inputs only take the same loops longer, past the fuzzer's
    // time limit for one run, so they are left out.
    if ((parts[0].size() + 1) * (parts[1].size() + 1) > kMaxSteps)
        return 0;
    std::optional<std::string> const with = parts[2].empty() ? std::nullopt : std::optional(parts[2]);
    checkNormal(parts[1]);

    if (auto const pattern = PathPattern::parse(parts[0])) {
        pattern->matches(parts[1], LeadingDot::OnlyLiteral);
        pattern->matches(parts[1], LeadingDot::MatchedByWildcards);
    } else if (pattern.error().message.empty()) {
        __builtin_trap();
    }

    auto const json = quorvel::bridge::parseJson(parts[0]);
    if (!json)
        return 0;
    auto const entry = readScopeEntry(*json, directories);
    if (!entry) {
        if (entry.error().message.empty())
            __builtin_trap();
        return 0;
    }
    quorvel::fuzz::reached(kEntryRead);
    OpenerScope allow;
    allow.allow.push_back(*entry);
    OpenerScope deny;
    deny.deny.push_back(*entry);
    deny.allow.push_back(*entry);
    bool accepted = false;
    if (std::holds_alternative<UrlScopeEntry>(*entry)) {
        accepted = checkUrl(allow, parts[1], with).has_value();
        // Denied wins over allowed.
        if (checkUrl(deny, parts[1], with))
            __builtin_trap();
    } else {
        accepted = checkPath(allow, parts[1], with, LeadingDot::OnlyLiteral).has_value();
        checkPath(allow, parts[1], with, LeadingDot::MatchedByWildcards);
        if (checkPath(deny, parts[1], with, LeadingDot::MatchedByWildcards))
            __builtin_trap();
    }
    quorvel::fuzz::reached(accepted ? quorvel::fuzz::kAccepted : quorvel::fuzz::kRefused);
    return 0;
}
