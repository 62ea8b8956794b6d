/*
 * Maps a directory number or enumerator to an absolute path on a Linux desktop.
 * resolveBaseDirectory builds a short-lived Resolver over the given environment, and each case
 * picks a variable, a fallback under the home directory or a key of user-dirs.dirs. Application
 * directories add the bundle identifier to one of those bases. Failures travel back as Result
 * values, so a missing HOME surfaces in the directories that depend on it. The environment is
 * passed in, and fromProcess fills it from the running process.
 */
#include "plugins/path/base_directories.h"

#include "core/configuration.h"
#include "plugins/path/path_arithmetic.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace quorvel::plugins::path {

namespace {

// user-dirs.dirs is a few lines; anything longer is not one.
constexpr std::size_t kMaximumUserDirsSize = 64 * 1024;

// join works on a span of strings, so both views are copied into an array first. The result is
// normalized: "/home/ana" and ".config" give "/home/ana/.config".
std::string joined(std::string_view base, std::string_view name)
{
    std::array<std::string, 2> const parts { std::string(base), std::string(name) };
    return join(parts);
}

// Looks directories up in an environment it holds by reference, so the environment must outlive
// it. It caches nothing: each call asks for the variables, and where needed the file, again.
class Resolver {
public:
    explicit Resolver(BaseDirectoryEnvironment const& environment)
        : m_environment(environment)
    {
    }

    Result<std::string> home() const
    {
        auto value = absoluteVariable("HOME");
        if (!value)
            return fail("the home directory is not known: HOME is not set to an absolute path");
        return normalize(*value);
    }

    // An XDG base directory: the variable when it holds an absolute path, else `fallback` under $HOME.
    Result<std::string> xdgBase(std::string_view variable, std::string_view fallback) const
    {
        // A relative value is treated like an unset one. With XDG_CACHE_HOME="cache" and
        // HOME="/home/ana", the result is "/home/ana/.cache". HOME is not needed when the variable
        // itself is absolute.
        if (auto value = absoluteVariable(variable))
            return normalize(*value);
        auto homeDirectory = home();
        if (!homeDirectory)
            return homeDirectory;
        return joined(*homeDirectory, fallback);
    }

    // An XDG user directory from $XDG_CONFIG_HOME/user-dirs.dirs.
    Result<std::string> userDirectory(std::string_view key, std::optional<std::string_view> fallbackUnderHome = std::nullopt) const
    {
        // The home directory is required even if the file holds an absolute path, because
        // userDirsValue needs it to expand $HOME.
        auto homeDirectory = home();
        if (!homeDirectory)
            return homeDirectory;
        if (auto config = xdgBase("XDG_CONFIG_HOME", ".config"); config && m_environment.readFile) {
            // A missing or oversized file is no error in itself: the lookup goes on to the
            // fallback, or to the failure below when the caller gave none.
            if (auto text = m_environment.readFile(joined(*config, "user-dirs.dirs")); text && text->size() <= kMaximumUserDirsSize) {
                if (auto value = userDirsValue(*text, key, *homeDirectory))
                    return *value;
            }
        }
        if (fallbackUnderHome)
            return joined(*homeDirectory, *fallbackUnderHome);
        return fail("the user directory " + std::string(key) + " is not set in user-dirs.dirs");
    }

    // The common gate for path variables: an unset, empty or relative value, or an environment
    // without a lookup function, gives nothing. The value is returned as it stands, so callers
    // normalize it.
    std::optional<std::string> absoluteVariable(std::string_view name) const
    {
        if (!m_environment.variable)
            return std::nullopt;
        auto value = m_environment.variable(name);
        if (!value || !isAbsolute(*value))
            return std::nullopt;
        return value;
    }

private:
    // Lines of the form KEY="$HOME/Music" or KEY="/absolute/path"; the last one for the key wins.
    static std::optional<std::string> userDirsValue(std::string_view text, std::string_view key, std::string const& homeDirectory)
    {
        std::optional<std::string> found;
        while (!text.empty()) {
            auto const end = text.find('\n');
            auto line = text.substr(0, end);
            // Without a newline, `end` is npos and the line is the whole rest; the text is then
            // emptied so that the loop ends after the last line.
            text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
                line.remove_prefix(1);
            // The key must be followed directly by =" so that a longer key with the same beginning
            // is not taken for it. Comment lines fail the same test, as they start with another
            // character.
            if (!line.starts_with(key) || line.substr(key.size()).rfind("=\"", 0) != 0)
                continue;
            auto value = line.substr(key.size() + 2);
            // The last quote on the line closes the value, so an escaped quote inside it does not
            // cut it short. A line without a closing quote is skipped and leaves an earlier value
            // in place.
            auto const close = value.rfind('"');
            if (close == std::string_view::npos)
                continue;
            value = value.substr(0, close);
            std::string unescaped;
            for (std::size_t i = 0; i < value.size(); ++i) {
                // A backslash is dropped and the character after it kept as it is, so \" becomes a
                // plain quote. A backslash at the very end has nothing to escape and stays.
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                unescaped += value[i];
            }
            // The slash in the second test keeps a name such as $HOMEWORK from being expanded.
            // "$HOME" is 5 characters long, so with home "/home/ana" the value "$HOME/Music"
            // becomes "/home/ana" + "/Music". Values that are neither of this form nor absolute
            // are ignored.
            if (unescaped == "$HOME" || unescaped.starts_with("$HOME/"))
                found = normalize(homeDirectory + unescaped.substr(5));
            else if (isAbsolute(unescaped))
                found = normalize(unescaped);
        }
        return found;
    }

    BaseDirectoryEnvironment const& m_environment;
};

// Takes the base as a Result so that callers can pass a lookup straight in; a failed base is
// handed back unchanged. For AppLog, "/home/ana/.local/share" and an identifier "app.example" give
// "/home/ana/.local/share/app.example/logs".
Result<std::string> inApplicationDirectory(Result<std::string> base, std::string const& bundleIdentifier, std::string_view under = {})
{
    if (!base)
        return base;
    // join skips empty parts, so without this test the result would be the base directory shared
    // by all applications.
    if (bundleIdentifier.empty())
        return fail("the application's directories are not known: it has no bundle identifier");
    std::string directory = joined(*base, bundleIdentifier);
    return under.empty() ? directory : joined(directory, under);
}

std::optional<std::string> readSmallFile(std::string const& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string text;
    // One byte more than the limit is requested, so a file that is too long yields 65537 bytes and
    // fails the size test in userDirectory, while no more than that is read into memory.
    text.resize(kMaximumUserDirsSize + 1);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A shorter file ends the read early and sets the stream's failure state; gcount still tells
    // how many bytes arrived.
    text.resize(static_cast<std::size_t>(file.gcount()));
    return text;
}

std::string runningExecutableDirectory()
{
    std::array<char, 4096> buffer {};
    auto const length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    // readlink returns -1 on failure and does not end the text with a NUL, hence the explicit
    // length below. The empty result is what makes the Resource case fail.
    if (length <= 0)
        return {};
    return dirname(std::string_view(buffer.data(), static_cast<std::size_t>(length)));
}

}

// The range test relies on the enumerators running without gaps from Audio (1) to Template (23): 0
// and 24 give nothing. An enumerator added outside that range needs the bounds changed.
std::optional<BaseDirectory> baseDirectoryFromNumber(long long number)
{
    if (number < static_cast<long long>(BaseDirectory::Audio) || number > static_cast<long long>(BaseDirectory::Template))
        return std::nullopt;
    return static_cast<BaseDirectory>(number);
}

BaseDirectoryEnvironment BaseDirectoryEnvironment::fromProcess()
{
    return {
        .variable = [](std::string_view name) -> std::optional<std::string> {
            // getenv needs NUL-terminated text, which a string_view does not promise, so the name
            // is copied.
            char const* value = std::getenv(std::string(name).c_str());
            return value ? std::optional<std::string>(value) : std::nullopt;
        },
        .readFile = readSmallFile,
        .executableDirectory = runningExecutableDirectory(),
        .bundleIdentifier = kBundleIdentifier,
    };
}

// Fonts, data and application data share the same base, so a change to XDG_DATA_HOME moves them
// together. The directories are only named here: none is created or tested for existence.
Result<std::string> resolveBaseDirectory(BaseDirectory directory, BaseDirectoryEnvironment const& environment)
{
    Resolver const resolver(environment);
    switch (directory) {
    case BaseDirectory::Home:
        return resolver.home();
    case BaseDirectory::Cache:
        return resolver.xdgBase("XDG_CACHE_HOME", ".cache");
    case BaseDirectory::Config:
        return resolver.xdgBase("XDG_CONFIG_HOME", ".config");
    case BaseDirectory::Data:
    case BaseDirectory::LocalData:
        return resolver.xdgBase("XDG_DATA_HOME", ".local/share");
    case BaseDirectory::Font: {
        auto data = resolver.xdgBase("XDG_DATA_HOME", ".local/share");
        return data ? Result<std::string>(joined(*data, "fonts")) : data;
    }
    case BaseDirectory::Executable:
        return resolver.xdgBase("XDG_BIN_HOME", ".local/bin");
    case BaseDirectory::Runtime:
        if (auto runtime = resolver.absoluteVariable("XDG_RUNTIME_DIR"))
            return normalize(*runtime);
        return fail("the runtime directory is not known: XDG_RUNTIME_DIR is not set to an absolute path");
    case BaseDirectory::Temp:
        if (auto temporary = resolver.absoluteVariable("TMPDIR"))
            return normalize(*temporary);
        return std::string("/tmp");
    case BaseDirectory::Audio:
        return resolver.userDirectory("XDG_MUSIC_DIR");
    case BaseDirectory::Document:
        return resolver.userDirectory("XDG_DOCUMENTS_DIR");
    case BaseDirectory::Download:
        return resolver.userDirectory("XDG_DOWNLOAD_DIR");
    case BaseDirectory::Picture:
        return resolver.userDirectory("XDG_PICTURES_DIR");
    case BaseDirectory::Public:
        return resolver.userDirectory("XDG_PUBLICSHARE_DIR");
    case BaseDirectory::Video:
        return resolver.userDirectory("XDG_VIDEOS_DIR");
    case BaseDirectory::Template:
        return resolver.userDirectory("XDG_TEMPLATES_DIR");
    case BaseDirectory::Desktop:
        // The one user directory with a defined default.
        return resolver.userDirectory("XDG_DESKTOP_DIR", "Desktop");
    case BaseDirectory::Resource:
        if (environment.executableDirectory.empty())
            return fail("the resource directory is not known: the executable's location cannot be read");
        return environment.executableDirectory;
    case BaseDirectory::AppConfig:
        return inApplicationDirectory(resolver.xdgBase("XDG_CONFIG_HOME", ".config"), environment.bundleIdentifier);
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData:
        return inApplicationDirectory(resolver.xdgBase("XDG_DATA_HOME", ".local/share"), environment.bundleIdentifier);
    case BaseDirectory::AppCache:
        return inApplicationDirectory(resolver.xdgBase("XDG_CACHE_HOME", ".cache"), environment.bundleIdentifier);
    case BaseDirectory::AppLog:
        return inApplicationDirectory(resolver.xdgBase("XDG_DATA_HOME", ".local/share"), environment.bundleIdentifier, "logs");
    }
    // Reached only with a value that is no enumerator, which a cast from an unchecked number could
    // produce.
    return fail("unknown base directory");
}

}
