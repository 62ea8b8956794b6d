#pragma once

#include "asset_table.h"
#include "bridge/access_authority.h"
#include "configuration.h"
#include "error.h"
#include "package_info.h"
#include "window_icon.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Everything start-up builds and hands to the shell; read-only for the whole run.
struct ApplicationContext {
    ConfigurationRecord config;
    PackageInfo package;
    AssetTable assets;
    std::optional<WindowIcon> defaultWindowIcon;
    std::optional<WindowIcon> appIcon;
    std::optional<std::vector<std::string>> pluginGlobalScripts;
    // The resolved command table with the catalogue, ready to check invocations.
    std::shared_ptr<bridge::AccessAuthority> accessAuthority;
};

// Builds the context from the built-in record, with `chatServiceUrl` as the main window's address.
Result<ApplicationContext> createApplicationContext(AssetTable assets, std::string_view chatServiceUrl);

}
