/*
 * Builds and runs the command that opens a URL or path with xdg-open or, when an application is
 * named, with gtk-launch. The program paths are looked up beforehand and passed in, so launching
 * does no search of its own. launchCommand only decides on the arguments and on whether to wait;
 * launch carries that out through startDetached or runToExit and turns an unsuccessful exit into
 * an error.
 */
#include "plugins/opener/launcher.h"

#include "bridge/ipc/invoke.h"
#include "plugins/opener/child_process.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::plugins::opener {

namespace {

constexpr char kDefaultHandlerName[] = "xdg-open";
constexpr char kNamedApplicationName[] = "gtk-launch";

bool isExecutableFile(std::string const& path)
{
    // stat follows symbolic links, so a link to a program counts. The regular-file test is needed
    // because directories usually carry execute permission too.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> findProgram(std::string_view searchPath, std::string_view name)
{
    while (true) {
        auto const end = searchPath.find(':');
        auto const directory = searchPath.substr(0, end);
        // In "/usr/bin::bin:/opt/x/" the empty entry and "bin" are skipped, and the last one is
        // used without doubling its slash.
        if (directory.starts_with('/')) {
            std::string candidate(directory);
            if (!candidate.ends_with('/'))
                candidate += '/';
            candidate += name;
            if (isExecutableFile(candidate))
                return candidate;
        }
        if (end == std::string_view::npos)
            return std::nullopt;
        searchPath.remove_prefix(end + 1);
    }
}

Result<std::string> programOrFailure(std::optional<std::string> const& program, char const* name, char const* purpose)
{
    if (!program)
        return fail(std::string(name) + " was not found on PATH, so nothing can be opened " + purpose);
    return *program;
}

}

LauncherPrograms findLauncherPrograms(std::string_view searchPath)
{
    return { findProgram(searchPath, kDefaultHandlerName), findProgram(searchPath, kNamedApplicationName) };
}

LauncherPrograms launcherProgramsOnPath()
{
    if (char const* path = std::getenv("PATH"))
        return findLauncherPrograms(path);
    // Called without a buffer, confstr returns the size needed including the final NUL, or 0 when
    // there is no value. The second call fills the string, and pop_back removes that NUL.
    std::string fallback(::confstr(_CS_PATH, nullptr, 0), '\0');
    if (!fallback.empty()) {
        ::confstr(_CS_PATH, fallback.data(), fallback.size());
        fallback.pop_back();
    }
    return findLauncherPrograms(fallback);
}

Result<LaunchCommand> launchCommand(LauncherPrograms const& programs, TargetKind kind, std::string_view target,
    std::optional<std::string> const& application)
{
    std::string argument(target);
    if (argument.starts_with('-')) {
        switch (kind) {
        case TargetKind::Path:
            // "./-x" names the same file as "-x" but no longer looks like an option.
            argument = "./" + argument;
            break;
        case TargetKind::Url:
            return fail("url " + argument + " would be read as an option by the launcher");
        }
    }
    if (!application) {
        QUORVEL_TRY(auto program, programOrFailure(programs.defaultHandler, kDefaultHandlerName, "with the default handler"));
        return LaunchCommand { { std::move(program), std::move(argument) }, false };
    }
    QUORVEL_TRY(auto program, programOrFailure(programs.namedApplication, kNamedApplicationName, "with a named application"));
    // The "--" keeps an application name that begins with "-" from being read as an option.
    return LaunchCommand { { std::move(program), "--", *application, std::move(argument) }, true };
}

Result<void> launch(LauncherPrograms const& programs, TargetKind kind, std::string_view target, std::optional<std::string> const& application)
{
    auto command = launchCommand(programs, kind, target, application);
    if (!command)
        return std::unexpected(command.error());
    // For the default handler, success means only that exec worked; its later exit status is not
    // seen here.
    if (!command->waitForExit)
        return startDetached(command->argv);
    auto status = runToExit(command->argv);
    if (!status)
        return std::unexpected(status.error());
    if (!status->succeeded())
        return fail("Launcher " + commandLineText(command->argv) + " failed with " + status->text());
    return {};
}

std::string commandLineText(std::vector<std::string> const& argv)
{
    std::string text;
    for (auto const& argument : argv) {
        if (!text.empty())
            text += ' ';
        // The quotes show where each argument begins and ends, even if it contains spaces. They
        // also make an empty argument visible as "", so the separator test above works after it.
        text += bridge::toJsonText(argument);
    }
    return text;
}

}
