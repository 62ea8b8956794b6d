/*
 * Replaces the variable that begins a path scope entry, such as $HOME, with the directory it
 * names. The table is gathered from GLib by ofSession and afterwards read through const methods.
 * resolve looks up the first component, escapes the directory it finds and appends the rest of the
 * entry untouched, so wildcards the entry's writer put there still work when the result is parsed
 * as a path pattern.
 */
#include "plugins/opener/base_directories.h"

#include "plugins/opener/file_system_scope.h"

#include <glib.h>

#include <utility>

namespace quorvel::plugins::opener {

BaseDirectories::BaseDirectories(Table directories)
    : m_directories(std::move(directories))
{
}

BaseDirectories BaseDirectories::ofSession(std::string_view applicationIdentifier)
{
    std::string const home = g_get_home_dir();
    std::string const config = g_get_user_config_dir();
    std::string const data = g_get_user_data_dir();
    std::string const cache = g_get_user_cache_dir();
    std::string const identifier(applicationIdentifier);

    Table table {
        { "HOME", home },
        { "CONFIG", config },
        { "DATA", data },
        { "LOCALDATA", data },
        { "CACHE", cache },
        { "RUNTIME", g_get_user_runtime_dir() },
        { "FONT", data + "/fonts" },
        { "TEMP", g_get_tmp_dir() },
        { "APPCONFIG", config + "/" + identifier },
        { "APPDATA", data + "/" + identifier },
        { "APPLOCALDATA", data + "/" + identifier },
        { "APPCACHE", cache + "/" + identifier },
        { "APPLOG", data + "/" + identifier + "/logs" },
    };
    std::pair<char const*, GUserDirectory> const userDirectories[] = {
        { "DESKTOP", G_USER_DIRECTORY_DESKTOP },
        { "DOCUMENT", G_USER_DIRECTORY_DOCUMENTS },
        { "DOWNLOAD", G_USER_DIRECTORY_DOWNLOAD },
        { "AUDIO", G_USER_DIRECTORY_MUSIC },
        { "PICTURE", G_USER_DIRECTORY_PICTURES },
        { "VIDEO", G_USER_DIRECTORY_VIDEOS },
        { "PUBLIC", G_USER_DIRECTORY_PUBLIC_SHARE },
        { "TEMPLATE", G_USER_DIRECTORY_TEMPLATES },
    };
    for (auto const& [variable, which] : userDirectories) {
        // xdg-user-dirs disables a directory by pointing it at the home directory; taking that
        // literally would turn "$DOWNLOAD/*" into the whole home directory.
        char const* directory = g_get_user_special_dir(which);
        // An unset directory comes back as null, which must be tested first because a std::string
        // cannot be compared with null. A variable skipped here is unknown to resolve.
        if (directory && home != directory)
            table.emplace(variable, directory);
    }
    return BaseDirectories(std::move(table));
}

std::optional<std::string> BaseDirectories::resolve(std::string_view path) const
{
    if (!path.starts_with('$'))
        return std::string(path);
    auto const end = path.find('/');
    auto const variable = path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    auto const found = m_directories.find(variable);
    if (found == m_directories.end())
        return std::nullopt;
    std::string resolved = escapePathPattern(found->second);
    if (end != std::string_view::npos)
        resolved += path.substr(end);
    return resolved;
}

}
