#include "bridge/ipc/access_step.h"

namespace quorvel::bridge {

std::expected<AccessGrants, std::string> checkAccess(AccessAuthority const& authority, std::string_view command,
    WebViewIdentity const& webView, Origin const& origin)
{
    if (!authority.appliesTo(command))
        return AccessGrants {};
    // Checked before the plugin is looked up, so a page learns nothing about which plugins exist
    // from a command it may not run.
    auto grants = authority.resolveAccess(command, webView.windowLabel, webView.webViewLabel, origin);
    if (!grants)
        return std::unexpected("Command " + std::string(command) + " not allowed by ACL");
    return std::move(*grants);
}

}
