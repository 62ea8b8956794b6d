#pragma once

#include "core/asset_table.h"
#include "core/error.h"
#include "shell/application_context.h"

#include <string_view>

namespace quorvel {

// Builds the context from the built-in record, with `chatServiceUrl` as the main window's address.
Result<ApplicationContext> createApplicationContext(AssetTable assets, std::string_view chatServiceUrl);

}
