#include "bridge/access_step.h"

#include "bridge/invoke.h"
#include "bridge/reserved_names.h"

namespace quorvel::bridge {

std::optional<std::string> refuseByAccessControl(std::string_view command, WebViewIdentity const&, Origin const&)
{
    auto const plugin = splitPluginCommand(command);
    if (!plugin || (plugin->plugin == kChannelPluginName && plugin->command == kChannelFetchCommandName))
        return std::nullopt;
    // No grant table is consulted yet, so no plugin command is granted to any page.
    return "Command " + std::string(command) + " not allowed by ACL";
}

}
