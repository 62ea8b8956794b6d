/*
 * Pins down the values built into the application: window defaults, the main window, the
 * configuration record, the package details and the context that joins them. The chat service
 * address is the one input that varies; it is parsed while the record is built and ends up as the
 * URL of the first window. An address that cannot be parsed makes the record fail, and the context
 * with it. Results are asserted before they are read, since a failed one holds only an error.
 */
#include "app/application_context.h"
#include "core/configuration.h"
#include "core/package_info.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Already in serialized form, with a lower-case host and the final slash, so it can be compared
// directly with what the parsed URL gives back.
constexpr std::string_view kChatUrl = "https://chat.example.test/";

TEST(WindowDescriptionTest, LeftOutFieldsTakeTheDefaults)
{
    WindowDescription description;
    EXPECT_EQ(description.label, "main");
    EXPECT_EQ(description.width, 800);
    EXPECT_EQ(description.height, 600);
    // Asserted first because std::get throws when the variant holds the other alternative, which
    // would hide the plain failure message.
    ASSERT_TRUE(std::holds_alternative<AppPath>(description.url));
    EXPECT_EQ(std::get<AppPath>(description.url).path, "index.html");
    EXPECT_EQ(description.title, "Skiff App");
    EXPECT_EQ(description.titleBarStyle, TitleBarStyle::Visible);
    EXPECT_FALSE(description.center);
    EXPECT_FALSE(description.minWidth);
    EXPECT_FALSE(description.backgroundColor);
    EXPECT_TRUE(description.resizable && description.maximizable && description.minimizable && description.closable);
    EXPECT_TRUE(description.dragDropEnabled && description.allowLinkPreview && description.shadow);
}

// The main window differs from a default description in exactly ten fields.
TEST(WindowDescriptionTest, MainWindowDiffersFromTheDefaultInTenFields)
{
    auto main = mainWindowDescription(kChatUrl);
    ASSERT_TRUE(main) << main.error().message;
    WindowDescription const defaults;

    ASSERT_TRUE(std::holds_alternative<ExternalUrl>(main->url));
    EXPECT_EQ(std::get<ExternalUrl>(main->url).url.serialized(), kChatUrl);
    EXPECT_TRUE(main->center);
    EXPECT_EQ(main->width, 1330);
    EXPECT_EQ(main->height, 820);
    EXPECT_EQ(main->minWidth, 900);
    EXPECT_EQ(main->minHeight, 560);
    EXPECT_EQ(main->title, "Quorvel");
    EXPECT_EQ(main->titleBarStyle, TitleBarStyle::Transparent);
    EXPECT_TRUE(main->hiddenTitle);
    // The outer parentheses are needed: without them the preprocessor would take the commas inside
    // the braces as separators between macro arguments.
    EXPECT_EQ(main->backgroundColor, (Color { 14, 13, 18, 255 }));

    // Every other field keeps its default: blank out the ten and compare the whole records.
    WindowDescription rest = *main;
    // Each field checked above is set back to its default, so the comparison at the end covers all
    // that equality looks at. If the main window comes to differ in another field, that comparison
    // fails until the field gets its own check above and is reset here.
    rest.url = defaults.url;
    rest.center = defaults.center;
    rest.width = defaults.width;
    rest.height = defaults.height;
    rest.minWidth = defaults.minWidth;
    rest.minHeight = defaults.minHeight;
    rest.title = defaults.title;
    rest.titleBarStyle = defaults.titleBarStyle;
    rest.hiddenTitle = defaults.hiddenTitle;
    rest.backgroundColor = defaults.backgroundColor;
    EXPECT_TRUE(rest == defaults);
}

TEST(ConfigurationRecordTest, HoldsTheBuiltInIdentityAndSections)
{
    auto record = buildConfigurationRecord(kChatUrl);
    ASSERT_TRUE(record) << record.error().message;
    EXPECT_EQ(record->productName, "Quorvel");
    EXPECT_EQ(record->version, "0.1.0");
    EXPECT_EQ(record->identifier, "com.tamberlinlabs.quorvel.desktop");
    EXPECT_FALSE(record->schema);
    EXPECT_FALSE(record->mainBinaryName);

    // The size is asserted so that indexing the first window below stays within the list.
    ASSERT_EQ(record->app.windows.size(), 1u);
    EXPECT_EQ(record->app.windows[0].label, "main");
    EXPECT_FALSE(record->app.trayIcon);
    EXPECT_FALSE(record->app.macOSPrivateApi);
    EXPECT_FALSE(record->app.withGlobalApi);
    EXPECT_FALSE(record->app.enableGtkAppId);

    auto const& security = record->app.security;
    EXPECT_FALSE(security.contentSecurityPolicy);
    EXPECT_FALSE(security.developmentContentSecurityPolicy);
    EXPECT_FALSE(security.freezePrototype);
    // The setting holds either a boolean or a list of directive names; std::get<bool> also checks
    // that it is the boolean, as it throws for the list.
    EXPECT_EQ(std::get<bool>(security.disableAssetCspModification), false);
    EXPECT_FALSE(security.assetProtocol.enable);
    EXPECT_TRUE(security.assetProtocol.scope.allow.empty());
    EXPECT_TRUE(std::holds_alternative<BrownfieldPattern>(security.pattern));
    EXPECT_TRUE(security.capabilities.empty());
    EXPECT_FALSE(security.responseHeaders);

    EXPECT_EQ(record->build.frontendDist, "../src");
    EXPECT_FALSE(record->build.devUrl);
    EXPECT_FALSE(record->build.removeUnusedCommands);
    EXPECT_TRUE(record->bundle.active);
    EXPECT_EQ(record->bundle.targets, "all");
    EXPECT_EQ(record->bundle.icons, (std::vector<std::string> { "icons/32x32.png", "icons/128x128.png",
                                        "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico" }));
    EXPECT_FALSE(record->bundle.publisher);
    EXPECT_TRUE(record->plugins.empty());
}

TEST(ConfigurationRecordTest, ChatServiceAddressIsParsedAsAnAbsoluteUrl)
{
    // The expected text is the normalized URL, not the input. A missing path becomes "/", scheme
    // and host are lowered, and a port is dropped only when it is the scheme's default: 443 goes
    // for https, while 8080 stays for http. Text without a scheme, such as "/relative/path", is
    // refused because there is no base address to resolve it against.
    struct Case {
        std::string_view text;
        char const* serialized; // nullptr: context creation fails
    } const cases[] = {
        { "https://chat.quorvel.app/", "https://chat.quorvel.app/" },
        { "https://chat.quorvel.app", "https://chat.quorvel.app/" },
        { "HTTPS://Chat.Quorvel.App:443/", "https://chat.quorvel.app/" },
        { "http://127.0.0.1:8080", "http://127.0.0.1:8080/" },
        { "not a url", nullptr },
        { "/relative/path", nullptr },
        { "", nullptr },
    };
    for (auto const& c : cases) {
        auto record = buildConfigurationRecord(c.text);
        if (!c.serialized) {
            ASSERT_FALSE(record) << c.text;
            // Only this part of the message is fixed, so the rest of the wording may change
            // freely.
            EXPECT_NE(record.error().message.find("invalid chat service address"), std::string::npos);
            // A refused address leaves no record, so the checks below must be skipped.
            continue;
        }
        ASSERT_TRUE(record) << c.text << ": " << record.error().message;
        EXPECT_EQ(std::get<ExternalUrl>(record->app.windows[0].url).url.serialized(), c.serialized) << c.text;
    }
}

TEST(PackageInfoTest, VersionIsParsedFromItsText)
{
    auto package = buildPackageInfo();
    ASSERT_TRUE(package);
    EXPECT_EQ(package->name, "Quorvel");
    // The two text parts after the numbers are empty, which is why the context test sees the
    // version written back as plain "0.1.0".
    EXPECT_EQ(package->version, (SemanticVersion { 0, 1, 0, "", "" }));
    EXPECT_EQ(package->authors, "Tamberlin Labs");
    EXPECT_EQ(package->description, "Quorvel Desktop");
    EXPECT_EQ(package->packageName, "quorvel");
}

TEST(ApplicationContextTest, CarriesRecordAndPackageAndLeavesOptionalSlotsEmpty)
{
    auto context = createApplicationContext(AssetTable {}, kChatUrl);
    ASSERT_TRUE(context) << context.error().message;
    EXPECT_EQ(context->config.identifier, "com.tamberlinlabs.quorvel.desktop");
    EXPECT_EQ(context->package.version.toString(), "0.1.0");
    EXPECT_FALSE(context->appIcon);
    EXPECT_FALSE(context->pluginGlobalScripts);

    // Two colons are no absolute URL, so the failure to parse the address has to come through as a
    // failure of the whole context.
    auto broken = createApplicationContext(AssetTable {}, "::");
    EXPECT_FALSE(broken);
}

}
}
