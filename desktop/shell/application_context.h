#pragma once

#include "bridge/access/access_authority.h"
#include "core/asset_table.h"
#include "core/configuration.h"
#include "core/error.h"
#include "core/package_info.h"
#include "core/window_icon.h"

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

}
