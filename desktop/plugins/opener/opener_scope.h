#pragma once

#include "bridge/access/access_authority.h"
#include "core/error.h"
#include "plugins/opener/file_system_scope.h"
#include "plugins/opener/launcher.h"
#include "plugins/opener/scope_entry.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel::plugins::opener {

// The entries one invocation is checked against: the command scope's, then the global scope's.
struct OpenerScope {
    std::vector<ScopeEntry> allow;
    std::vector<ScopeEntry> deny;
};

OpenerScope combineScopes(bridge::ScopeEntries<ScopeEntry> const& command, bridge::ScopeEntries<ScopeEntry> const& global);

// A "with" of exactly this text means the default handler. It is dropped only after the scope
// check, so a scope must allow it like any application name.
inline constexpr char kInAppBrowser[] = "inAppBrowser";

// Deny entries first, then allow entries: a URL entry matches when its pattern matches the
// whole url text, as sent, and its application rule matches `with`. Fails with "Not allowed to
// open url <url>" (+ " with <application>").
Result<void> checkUrl(OpenerScope const&, std::string const& url, std::optional<std::string> const& with);

// The paths of the path entries make a file-system scope (a pattern that does not parse fails
// with its message); the path must be allowed by it and some allow entry's rule must match
// `with`. Fails with "Not allowed to open path <path>" (+ " with <application>").
Result<void> checkPath(OpenerScope const&, std::string const& path, std::optional<std::string> const& with, LeadingDot);

// The commands' work once their arguments are read: check, then open.
Result<void> openUrl(OpenerScope const&, std::string const& url, std::optional<std::string> const& with, LauncherPrograms const&);
Result<void> openPath(OpenerScope const&, std::string const& path, std::optional<std::string> const& with, LeadingDot,
    LauncherPrograms const&);

}
