#pragma once

#include "bridge/plugin_host.h"
#include "core/error.h"
#include "plugins/opener/launcher.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace quorvel::plugins::opener {

// Each path made absolute with every symbolic link resolved, in order. The first path that
// cannot be (one that does not exist, for example) fails the whole list with the system's text.
Result<std::vector<std::string>> canonicalPaths(std::span<std::string const> paths);

// The file URI of each absolute path, in order; bytes that are not allowed in a URI, UTF-8 or
// not, are percent-encoded, so the URI names exactly that file.
Result<std::vector<std::string>> fileUris(std::span<std::string const> absolutePaths);

enum class Revealed {
    // The list was empty.
    Nothing,
    // The file manager was asked to show the items selected (org.freedesktop.FileManager1).
    InFileManager,
    // No file manager answered on the session bus: the first item's folder was opened instead.
    FirstItemsFolder,
};

using RevealDone = std::move_only_function<void(Result<Revealed>)>;

// Shows the items selected in the desktop's file manager and calls `done` with the outcome, on a
// worker or on the main thread. Nothing is shown unless every path can be made canonical. No
// thread waits for the file manager, which may take long to answer (the bus may have to start
// it): the paths are made canonical on a worker, the file manager is called from the main loop
// without blocking, and only the fallback's launcher runs on a worker again. Any thread.
void revealItems(bridge::PluginHost&, std::vector<std::string> paths, LauncherPrograms, RevealDone done);

}
