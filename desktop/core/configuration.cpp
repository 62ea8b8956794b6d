/*
 * Builds the application's configuration in code, with the chat service address as its only input.
 * buildConfigurationRecord gets the main window first, then fills the app, build and bundle
 * sections and moves them into the record; fields not set here keep the defaults from their
 * declarations.
 */
#include "core/configuration.h"

namespace quorvel {

Result<WindowDescription> mainWindowDescription(std::string_view chatServiceUrl)
{
    // Parsed before anything is filled in, so a bad address yields an error carrying the parser's
    // message and no half-built window.
    auto url = Url::parse(chatServiceUrl);
    if (!url)
        return fail("invalid chat service address: " + url.error().message);

    WindowDescription window;
    window.label = "main";
    window.url = ExternalUrl { std::move(*url) };
    window.center = true;
    window.width = 1330;
    window.height = 820;
    window.minWidth = 900;
    window.minHeight = 560;
    window.title = "Quorvel";
    window.titleBarStyle = TitleBarStyle::Transparent;
    window.hiddenTitle = true;
    window.backgroundColor = Color { 14, 13, 18, 255 };
    return window;
}

Result<ConfigurationRecord> buildConfigurationRecord(std::string_view chatServiceUrl)
{
    QUORVEL_TRY(auto mainWindow, mainWindowDescription(chatServiceUrl));

    ApplicationSection app;
    app.windows.push_back(std::move(mainWindow));
    app.security.assetProtocol = AssetProtocol { .enable = false, .scope = FileSystemScope {} };

    BuildSection build;
    build.frontendDist = "../src";

    BundleSection bundle;
    bundle.icons = { "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico" };
    // The empty settings are spelled json::object() because plain {} would make a JSON null; the
    // macOS pairs become an object by themselves.
    bundle.platforms = {
        { "windows", nlohmann::json::object() },
        { "linux", nlohmann::json::object() },
        { "macOS", { { "minimumSystemVersion", "11.0" }, { "entitlements", "macos/entitlements.plist" } } },
        { "iOS", nlohmann::json::object() },
        { "android", nlohmann::json::object() },
    };

    ConfigurationRecord record;
    record.productName = "Quorvel";
    record.version = "0.1.0";
    record.identifier = kBundleIdentifier;
    record.app = std::move(app);
    record.build = std::move(build);
    record.bundle = std::move(bundle);
    return record;
}

}
