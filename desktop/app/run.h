#pragma once

#include <functional>

namespace quorvel {

namespace shell {
class ApplicationBuilder;
}

// Configures the shell, creates the application context on the start-up thread and hands both
// to the shell, whose event loop ends the process. Returns only if the shell's run comes back
// without an error.
void run();

// run(), with `configure` applied to the builder after the application's own configuration.
// Test builds use it to add setup hooks; the application itself calls run().
void runWith(std::function<void(shell::ApplicationBuilder&)> const& configure);

}
