/*
 * Decides whether the running program is the copy a Debian package installed. currentBundleType
 * gathers the executable's path and dpkg's file list, and bundleType compares them without
 * touching the file system.
 */
#include "plugins/app/bundle_type.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvel::plugins::app {

std::optional<std::string> bundleType(std::string_view executable, std::optional<std::string_view> dpkgFileList)
{
    if (executable != kDebianExecutablePath || !dpkgFileList)
        return std::nullopt;
    std::string_view list = *dpkgFileList;
    while (!list.empty()) {
        auto const end = list.find('\n');
        // Whole lines are compared, so an entry such as "/usr/bin/quorvel-helper" does not match.
        if (list.substr(0, end) == kDebianExecutablePath)
            return "deb";
        // The last line may lack a newline; without this exit, npos + 1 would wrap to 0 and the
        // loop would never advance.
        if (end == std::string_view::npos)
            break;
        list.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::optional<std::string> currentBundleType()
{
    std::error_code error;
    auto const executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    std::ifstream file { std::string(kDebianFileList) };
    if (!file)
        return bundleType(executable.native(), std::nullopt);
    std::ostringstream list;
    list << file.rdbuf();
    return bundleType(executable.native(), list.str());
}

}
