#pragma once

#include "app/build_settings.h"
#include "app/run.h"
#include "bridge/ipc/page_scripts.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace quorvel::e2e {

// The loopback port of the run's chat-service fixture: QUORVEL_E2E_PORT from the test's
// environment (each of the runs that go side by side has its own), else the build's.
inline std::string fixturePort()
{
    char const* port = std::getenv("QUORVEL_E2E_PORT");
    if (port && *port && std::string_view(port).find_first_not_of("0123456789") == std::string_view::npos)
        return port;
    return std::to_string(QUORVEL_E2E_PORT);
}

// A test plugin's page script with the fixture's port in place of @@E2E_PORT@@, and the shell's
// own reserved names rendered as for any plugin script.
inline std::string withFixturePort(std::string_view script)
{
    return bridge::renderPageScript(script, { { "@@E2E_PORT@@", fixturePort() } });
}

// A test build's settings from the test's environment: QUORVEL_E2E_LAUNCHER names the program
// the opener starts instead of the desktop's launchers; set but empty, the build behaves as on
// a desktop that has none. A build whose address is the loopback fixture's loads it on the run's
// port. The application itself reads nothing.
inline TestBuildSettings settingsFromEnvironment()
{
    TestBuildSettings settings;
    if (char const* launcher = std::getenv("QUORVEL_E2E_LAUNCHER"))
        settings.launcher = *launcher ? plugins::opener::LauncherPrograms { launcher, launcher } : plugins::opener::LauncherPrograms {};
    constexpr std::string_view fixture = "http://127.0.0.1:";
    if (kChatServiceUrl.starts_with(fixture))
        settings.chatServiceUrl = std::string(fixture) + fixturePort() + "/";
    return settings;
}

}
