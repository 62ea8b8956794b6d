#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::plugins::app {

// Where the Debian package installs the executable, and dpkg's list of the package's files.
inline constexpr std::string_view kDebianExecutablePath = "/usr/bin/quorvel";
inline constexpr std::string_view kDebianFileList = "/var/lib/dpkg/info/quorvel.list";

// "deb" when `executable` (the running program's resolved path) is the file the Debian package
// installed, as its file list `dpkgFileList` records it; nothing otherwise (a build tree, or a
// copy installed by hand under the same path).
std::optional<std::string> bundleType(std::string_view executable, std::optional<std::string_view> dpkgFileList);

// bundleType() for the running process.
std::optional<std::string> currentBundleType();

}
