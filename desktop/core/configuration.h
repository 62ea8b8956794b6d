#pragma once

#include "core/error.h"
#include "core/window_description.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvel {

// A content security policy: one policy text, or directive name → sources.
using ContentSecurityPolicy = std::variant<std::string, std::map<std::string, std::vector<std::string>>>;

// Either "true/false" or the list of directives whose sources are left untouched.
using DisableAssetCspModification = std::variant<bool, std::vector<std::string>>;

struct FileSystemScope {
    // The plain form is a list of allowed paths; the other form has allow and deny lists.
    std::vector<std::string> allow;
    std::optional<std::vector<std::string>> deny;
};

struct AssetProtocol {
    bool enable = false;
    FileSystemScope scope;
};

struct BrownfieldPattern {};
struct IsolationPattern {
    std::string directory;
};
using BridgePattern = std::variant<BrownfieldPattern, IsolationPattern>;

struct SecuritySection {
    std::optional<ContentSecurityPolicy> contentSecurityPolicy;
    std::optional<ContentSecurityPolicy> developmentContentSecurityPolicy;
    bool freezePrototype = false;
    DisableAssetCspModification disableAssetCspModification = false;
    AssetProtocol assetProtocol;
    BridgePattern pattern = BrownfieldPattern {};
    std::vector<nlohmann::json> capabilities;
    std::optional<std::map<std::string, std::string>> responseHeaders;
};

struct TrayIconDescription {
    std::string iconPath;
    std::optional<std::string> tooltip;
};

struct ApplicationSection {
    std::vector<WindowDescription> windows;
    SecuritySection security;
    std::optional<TrayIconDescription> trayIcon;
    bool macOSPrivateApi = false;
    bool withGlobalApi = false;
    bool enableGtkAppId = false;
};

struct BuildSection {
    std::optional<std::string> runner;
    std::optional<std::string> devUrl;
    std::string frontendDist;
    std::optional<std::string> beforeDevCommand;
    std::optional<std::string> beforeBuildCommand;
    std::optional<std::string> beforeBundleCommand;
    std::optional<std::vector<std::string>> features;
    bool removeUnusedCommands = false;
    std::vector<std::string> additionalWatchFolders;
};

// Packaging settings per platform. The running application never reads them; they are kept so
// the record holds the whole bundle description.
struct PlatformPackaging {
    std::string platform;
    nlohmann::json settings;
};

struct BundleSection {
    bool active = true;
    std::string targets = "all";
    std::vector<std::string> icons;
    std::optional<std::string> publisher;
    std::optional<std::string> homepage;
    std::optional<std::string> copyright;
    std::optional<std::string> license;
    std::optional<std::string> licenseFile;
    std::optional<std::string> category;
    std::optional<std::string> shortDescription;
    std::optional<std::string> longDescription;
    std::optional<std::vector<std::string>> resources;
    std::optional<std::vector<std::string>> fileAssociations;
    std::optional<std::vector<std::string>> externalBinaries;
    bool createUpdaterArtifacts = false;
    bool useLocalToolsDir = false;
    std::vector<PlatformPackaging> platforms;
};

struct ConfigurationRecord {
    std::optional<std::string> schema;
    std::optional<std::string> productName;
    std::optional<std::string> mainBinaryName;
    std::optional<std::string> version;
    std::string identifier;
    ApplicationSection app;
    BuildSection build;
    BundleSection bundle;
    std::map<std::string, nlohmann::json> plugins;
};

inline constexpr char kBundleIdentifier[] = "com.tamberlinlabs.quorvel.desktop";

// The main window: the chat service's page in a 1330 × 820 window with a dark, title-less title bar.
Result<WindowDescription> mainWindowDescription(std::string_view chatServiceUrl);

// The whole record, as built into this application.
Result<ConfigurationRecord> buildConfigurationRecord(std::string_view chatServiceUrl);

}
