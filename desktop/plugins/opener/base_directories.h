#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::plugins::opener {

// The directories a path scope entry may begin with, by variable: "$HOME/Documents/*".
class BaseDirectories {
public:
    // Variable name without "$" → absolute directory.
    using Table = std::map<std::string, std::string, std::less<>>;

    explicit BaseDirectories(Table directories);

    // The directories of this desktop session as its user knows them: the XDG base directories
    // ($CONFIG, $DATA, $LOCALDATA, $CACHE, $RUNTIME, $FONT), the XDG user directories ($DESKTOP,
    // $DOCUMENT, $DOWNLOAD, $AUDIO, $PICTURE, $VIDEO, $PUBLIC, $TEMPLATE), $HOME and $TEMP, and
    // the application's own below the base directories ($APPCONFIG, $APPDATA, $APPLOCALDATA,
    // $APPCACHE, $APPLOG), named after `applicationIdentifier`. A user directory that the user
    // has disabled (set to the home directory itself) or never had is left out.
    static BaseDirectories ofSession(std::string_view applicationIdentifier);

    // `path` with its leading variable component ("$HOME" up to the first "/") replaced by the
    // directory, written so that no character of the directory is read as a wildcard. A path
    // without a leading "$" is returned as it is; nothing when the variable is unknown here.
    std::optional<std::string> resolve(std::string_view path) const;

    Table const& table() const { return m_directories; }

private:
    Table m_directories;
};

}
