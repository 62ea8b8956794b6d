/*
 * Gathers what the shell starts from into one context: the configuration record, package info and
 * access authority, which are built by steps that can fail, and the assets with a window icon
 * taken from them.
 */
#include "app/application_context.h"

namespace quorvel {

namespace {

std::optional<WindowIcon> windowIcon(IconPixels const& pixels)
{
    // Four bytes per pixel: a 2 by 2 icon needs exactly 16. A mismatch gives no icon, not an
    // error.
    if (pixels.width == 0 || pixels.height == 0 || pixels.rgba.size() != std::size_t(pixels.width) * pixels.height * 4)
        return std::nullopt;
    return WindowIcon { pixels.width, pixels.height, { pixels.rgba.begin(), pixels.rgba.end() } };
}

}

Result<ApplicationContext> createApplicationContext(AssetTable assets, std::string_view chatServiceUrl)
{
    QUORVEL_TRY(auto record, buildConfigurationRecord(chatServiceUrl));
    QUORVEL_TRY(auto package, buildPackageInfo());
    QUORVEL_TRY(auto accessAuthority, bridge::AccessAuthority::create());

    ApplicationContext context {
        .config = std::move(record),
        .package = std::move(package),
        .assets = assets,
        .defaultWindowIcon = windowIcon(assets.defaultWindowIcon),
        .appIcon = std::nullopt,
        .pluginGlobalScripts = std::nullopt,
        .accessAuthority = std::move(accessAuthority),
    };
    return context;
}

}
