#pragma once

#include "core/error.h"
#include "plugins/opener/launcher.h"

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

// Shows the items selected in the desktop's file manager. Nothing is shown unless every path
// can be made canonical. Blocks until the file manager has answered; run it off the main thread.
Result<Revealed> revealItems(std::span<std::string const> paths, LauncherPrograms const&);

}
