/*
 * Assembles the start-up context from three steps that can fail; the first failure is returned
 * with its error and the later steps do not run.
 */
#include "application_context.h"

namespace quorvel {

Result<ApplicationContext> createApplicationContext(AssetTable assets, std::string_view chatServiceUrl)
{
    auto record = buildConfigurationRecord(chatServiceUrl);
    if (!record)
        return std::unexpected(record.error());
    auto package = buildPackageInfo();
    if (!package)
        return std::unexpected(package.error());
    auto accessAuthority = bridge::AccessAuthority::create();
    if (!accessAuthority)
        return std::unexpected(accessAuthority.error());

    // The table is only a span, so its entries must outlive the context.
    ApplicationContext context {
        .config = std::move(*record),
        .package = std::move(*package),
        .assets = assets,
        .defaultWindowIcon = std::nullopt,
        .appIcon = std::nullopt,
        .pluginGlobalScripts = std::nullopt,
        .accessAuthority = std::move(*accessAuthority),
    };
    return context;
}

}
