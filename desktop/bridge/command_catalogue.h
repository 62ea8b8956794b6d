#pragma once

#include "bridge/access/access_tables.h"
#include "core/error.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::bridge {

// Whether the permission catalogue knows `command` of the plugin named `plugin`: an allow
// permission of the plugin key "core:<plugin>" (the built-in plugins) or "<plugin>" lists it.
bool catalogueHasCommand(std::span<PermissionManifestData const>, std::string_view plugin, std::string_view command);

// Every one of a plugin's registered commands is in the catalogue; the error names those that are
// not. A command outside the catalogue could never be granted, so registering one is a mistake
// caught at start-up rather than a command no page can reach.
Result<void> checkCommandsInCatalogue(std::span<PermissionManifestData const>, std::string_view plugin, std::vector<std::string> const& commands);

}
