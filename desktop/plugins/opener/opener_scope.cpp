/*
 * Decides whether a URL or path may be opened under a set of scope entries, and passes what is
 * accepted to launch. combineScopes merges the command's and the global entries into one
 * OpenerScope, which the two checks then read without changing it. openUrl and openPath run their
 * check first and return its failure, so launch is reached only after the check has succeeded.
 */
#include "plugins/opener/opener_scope.h"

#include <algorithm>

namespace quorvel::plugins::opener {

namespace {

std::string notAllowed(char const* what, std::string const& target, std::optional<std::string> const& with)
{
    std::string text = std::string("Not allowed to open ") + what + " " + target;
    if (with)
        text += " with " + *with;
    return text;
}

// A path entry makes get_if return null and so counts as no match. Pattern and application rule
// must both hold in the same entry.
bool urlEntryMatches(ScopeEntry const& entry, std::string const& url, std::optional<std::string> const& with)
{
    auto const* urlEntry = std::get_if<UrlScopeEntry>(&entry);
    return urlEntry && urlEntry->url.matches(url) && urlEntry->app.matches(with);
}

// Only the patterns are collected. An entry whose path is empty contributes none, and URL entries
// are skipped.
std::vector<std::string> pathsOf(std::vector<ScopeEntry> const& entries)
{
    std::vector<std::string> paths;
    for (auto const& entry : entries) {
        if (auto const* pathEntry = std::get_if<PathScopeEntry>(&entry); pathEntry && pathEntry->path)
            paths.push_back(*pathEntry->path);
    }
    return paths;
}

std::optional<std::string> withoutInAppBrowser(std::optional<std::string> const& with)
{
    if (with && *with == kInAppBrowser)
        return std::nullopt;
    return with;
}

}

// Since the lists are merged, a deny entry from one scope also overrides an allow entry from the
// other: a URL allowed by the command but denied globally is refused by checkUrl.
OpenerScope combineScopes(bridge::ScopeEntries<ScopeEntry> const& command, bridge::ScopeEntries<ScopeEntry> const& global)
{
    OpenerScope scope;
    for (auto const* from : { &command, &global }) {
        scope.allow.insert(scope.allow.end(), from->allow.begin(), from->allow.end());
        scope.deny.insert(scope.deny.end(), from->deny.begin(), from->deny.end());
    }
    return scope;
}

Result<void> checkUrl(OpenerScope const& scope, std::string const& url, std::optional<std::string> const& with)
{
    auto const matches = [&](ScopeEntry const& entry) { return urlEntryMatches(entry, url, with); };
    // With an empty allow list the second any_of is false, so everything is refused unless an
    // entry grants it.
    if (std::ranges::any_of(scope.deny, matches) || !std::ranges::any_of(scope.allow, matches))
        return fail(notAllowed("url", url, with));
    return {};
}

Result<void> checkPath(OpenerScope const& scope, std::string const& path, std::optional<std::string> const& with, LeadingDot leadingDot)
{
    auto const allowed = pathsOf(scope.allow);
    auto const denied = pathsOf(scope.deny);
    auto fileSystem = FileSystemScope::create(allowed, denied, leadingDot);
    // A pattern that cannot be parsed ends the check with its own message, before the path is
    // looked at.
    if (!fileSystem)
        return std::unexpected(fileSystem.error());
    bool const applicationAllowed = std::ranges::any_of(scope.allow, [&](ScopeEntry const& entry) {
        auto const* pathEntry = std::get_if<PathScopeEntry>(&entry);
        return pathEntry && pathEntry->app.matches(with);
    });
    if (!fileSystem->allows(path) || !applicationAllowed)
        return fail(notAllowed("path", path, with));
    return {};
}

Result<void> openUrl(OpenerScope const& scope, std::string const& url, std::optional<std::string> const& with, LauncherPrograms const& programs)
{
    if (auto allowed = checkUrl(scope, url, with); !allowed)
        return allowed;
    // The text is dropped here and not before the check, because a rule naming it would otherwise
    // have nothing to compare with.
    return launch(programs, TargetKind::Url, url, withoutInAppBrowser(with));
}

Result<void> openPath(OpenerScope const& scope, std::string const& path, std::optional<std::string> const& with, LeadingDot leadingDot,
    LauncherPrograms const& programs)
{
    if (auto allowed = checkPath(scope, path, with, leadingDot); !allowed)
        return allowed;
    return launch(programs, TargetKind::Path, path, withoutInAppBrowser(with));
}

}
