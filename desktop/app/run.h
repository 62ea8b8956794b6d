#pragma once

#include "plugins/opener/launcher.h"

#include <functional>
#include <optional>
#include <string>

namespace quorvel {

namespace shell {
class ApplicationBuilder;
}

// Configures the shell, creates the application context on the start-up thread and hands both
// to the shell, whose event loop ends the process. Returns only if the shell's run comes back
// without an error.
void run();

// What a test build changes in the application; the application itself runs with the defaults.
struct TestBuildSettings {
    // The programs the opener and the context menu start, pointed at a recorder so that nothing
    // real opens; absent, they are looked up on PATH as the application does.
    std::optional<plugins::opener::LauncherPrograms> launcher;
    // The main window's address in place of the built-in one: the builds that load the loopback
    // fixture take the port of the run's fixture, so that runs on different ports can go side by side.
    std::optional<std::string> chatServiceUrl;
};

// run(), with `configure` applied to the builder after the application's own configuration.
// Test builds use it to add setup hooks; the application itself calls run().
void runWith(std::function<void(shell::ApplicationBuilder&)> const& configure);
void runWith(TestBuildSettings const&, std::function<void(shell::ApplicationBuilder&)> const& configure);

}
