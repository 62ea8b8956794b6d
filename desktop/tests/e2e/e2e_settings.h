#pragma once

#include "app/run.h"

#include <cstdlib>

namespace quorvel::e2e {

// A test build's settings from the test's environment: QUORVEL_E2E_LAUNCHER names the program
// the opener starts instead of the desktop's launchers; set but empty, the build behaves as on
// a desktop that has none. The application itself reads nothing.
inline TestBuildSettings settingsFromEnvironment()
{
    TestBuildSettings settings;
    if (char const* launcher = std::getenv("QUORVEL_E2E_LAUNCHER"))
        settings.launcher = *launcher ? plugins::opener::LauncherPrograms { launcher, launcher } : plugins::opener::LauncherPrograms {};
    return settings;
}

}
