#pragma once

#include "core/error.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::plugins::path {

// The standard directories a page can ask for, by the number it sends.
enum class BaseDirectory {
    Audio = 1,
    Cache = 2,
    Config = 3,
    Data = 4,
    LocalData = 5,
    Document = 6,
    Download = 7,
    Picture = 8,
    Public = 9,
    Video = 10,
    Resource = 11,
    Temp = 12,
    AppConfig = 13,
    AppData = 14,
    AppLocalData = 15,
    AppCache = 16,
    AppLog = 17,
    Desktop = 18,
    Executable = 19,
    Font = 20,
    Home = 21,
    Runtime = 22,
    Template = 23,
};

std::optional<BaseDirectory> baseDirectoryFromNumber(long long);

// What the standard directories are derived from, so that tests can give their own.
struct BaseDirectoryEnvironment {
    // An environment variable's value; nothing when it is unset.
    std::function<std::optional<std::string>(std::string_view name)> variable;
    // The text of $XDG_CONFIG_HOME/user-dirs.dirs; nothing when there is none.
    std::function<std::optional<std::string>(std::string const& path)> readFile;
    // The directory of the running executable.
    std::string executableDirectory;
    // Names the application's own directories.
    std::string bundleIdentifier;

    // This process's environment, files and executable, and the built-in bundle identifier.
    static BaseDirectoryEnvironment fromProcess();
};

// The directory as a Linux desktop user expects it: the XDG base directories (with their
// defaults under $HOME), the XDG user directories of user-dirs.dirs, and the application's data,
// config, cache and log directories named by the bundle identifier. Fails when the directory is
// not known on this system (no $HOME, an unset user directory, no $XDG_RUNTIME_DIR).
Result<std::string> resolveBaseDirectory(BaseDirectory, BaseDirectoryEnvironment const&);

}
