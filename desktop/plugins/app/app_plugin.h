#pragma once

#include "bridge/plugin.h"

#include <optional>
#include <string>

namespace quorvel::plugins::app {

// What the app plugin reports about the running application.
struct AppInfo {
    std::string name;
    std::string version;
    std::string identifier;
    // The version of the desktop shell this application is built on.
    std::string shellVersion;
    // How this copy was installed ("deb"), or nothing.
    std::optional<std::string> bundleType;

    // This build's values, and the bundle type of the running executable.
    static AppInfo ofThisBuild();
};

// The app plugin ("plugin:app|…"): the application's name, version, identifier, bundle type and
// shell version, and page listeners for application-level events, recorded through the event
// system with the target {kind: "App"}, so that events emitted to the application reach them.
class AppPlugin final : public bridge::Plugin {
public:
    explicit AppPlugin(AppInfo info = AppInfo::ofThisBuild());

    std::string const& name() const override;
    void setUp(bridge::PluginSetup&) override;

private:
    AppInfo m_info;
};

}
