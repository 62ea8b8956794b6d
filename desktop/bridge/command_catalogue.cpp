/*
 * Checks a plugin's command names against the permission manifests, matching names exactly.
 */
#include "bridge/command_catalogue.h"

#include <algorithm>

namespace quorvel::bridge {

bool catalogueHasCommand(std::span<PermissionManifestData const> catalogue, std::string_view plugin, std::string_view command)
{
    // Both spellings of the key are accepted, so for "window" the manifests "core:window" and
    // "window" are searched, and a command found in either is enough.
    std::string const builtInKey = "core:" + std::string(plugin);
    for (auto const& manifest : catalogue) {
        if (manifest.key != builtInKey && manifest.key != plugin)
            continue;
        for (auto const& permission : manifest.permissions) {
            if (std::ranges::find(permission.allowedCommands, command) != permission.allowedCommands.end())
                return true;
        }
    }
    return false;
}

// Goes through the whole list before failing, so a single error names every unknown command,
// separated by commas. An empty list passes.
Result<void> checkCommandsInCatalogue(std::span<PermissionManifestData const> catalogue, std::string_view plugin, std::vector<std::string> const& commands)
{
    std::string unknown;
    for (auto const& command : commands) {
        if (catalogueHasCommand(catalogue, plugin, command))
            continue;
        unknown += unknown.empty() ? "" : ", ";
        unknown += command;
    }
    if (unknown.empty())
        return {};
    return fail("plugin " + std::string(plugin) + " registers commands that are not in the permission catalogue: " + unknown);
}

}
