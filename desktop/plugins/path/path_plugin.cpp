/*
 * Answers a page's path commands: each handler takes its arguments as C++ values, hands them to a
 * free function and returns the result as the command's answer. Looking up a standard directory
 * goes to a worker and can fail; the other commands are plain text arithmetic, apart from the
 * process's working directory, which resolving starts from.
 */
#include "plugins/path/path_plugin.h"

#include "bridge/ipc/page_scripts.h"
#include "plugins/path/page_scripts.h"
#include "plugins/path/path_arithmetic.h"

#include <unistd.h>

#include <array>

namespace quorvel::bridge {

// The directory a page asks for, by its number.
template<>
struct ArgumentType<plugins::path::BaseDirectory> {
    // Two checks in turn: the value has to be an unsigned integer that fits 16 bits, then that
    // integer has to stand for a known directory. A number can pass the first and still be refused
    // by the second.
    static Result<plugins::path::BaseDirectory> read(nlohmann::json const& value)
    {
        auto number = readUnsignedInteger(value, 0xFFFF, "u16");
        if (!number)
            return std::unexpected(number.error());
        auto directory = plugins::path::baseDirectoryFromNumber(static_cast<long long>(*number));
        if (!directory)
            return fail(invalidValueMessage(value, "a base directory from 1 to 23"));
        return *directory;
    }
};

}

namespace quorvel::plugins::path {

namespace {

std::string workingDirectory()
{
    // getcwd fails when the directory was removed, or when its path and closing zero byte need
    // more than 4096 bytes; relative paths then resolve from the root.
    std::array<char, 4096> buffer {};
    return getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string("/");
}

}

PathPlugin::PathPlugin(BaseDirectoryEnvironment environment)
    : m_environment(std::move(environment))
{
}

std::string const& PathPlugin::name() const
{
    static std::string const name = "path";
    return name;
}

void PathPlugin::setUp(bridge::PluginSetup& setup)
{
    using bridge::CommandAnswer;
    using bridge::keys;
    setup.commands()
        // Reads user-dirs.dirs, so it runs on a worker.
        .addOnWorker("resolve_directory", keys("directory", "path"),
            [environment = m_environment](BaseDirectory directory, std::optional<std::string> path) -> CommandAnswer {
                auto base = resolveBaseDirectory(directory, environment);
                if (!base)
                    return std::unexpected(base.error());
                if (!path)
                    return *base;
                // An absolute path does not replace the base here, as it would in resolve: with
                // the base /home/u, /x gives /home/u/x.
                std::array<std::string, 2> const parts { *base, *path };
                return join(parts);
            })
        .add("resolve", keys("paths"), [](std::vector<std::string> paths) -> CommandAnswer { return resolve(paths, workingDirectory()); })
        .add("normalize", keys("path"), [](std::string path) -> CommandAnswer { return normalize(path); })
        .add("join", keys("paths"), [](std::vector<std::string> paths) -> CommandAnswer { return join(paths); })
        .add("dirname", keys("path"), [](std::string path) -> CommandAnswer { return dirname(path); })
        .add("extname", keys("path"), [](std::string path) -> CommandAnswer { return extname(path); })
        .add("basename", keys("path", "ext"), [](std::string path, std::optional<std::string> ext) -> CommandAnswer {
            return basename(path, ext.value_or(""));
        })
        .add("is_absolute", keys("path"), [](std::string path) -> CommandAnswer { return isAbsolute(path); });
    setup.addPageScript(bridge::renderPageScript(pageScript("path")));
}

}
