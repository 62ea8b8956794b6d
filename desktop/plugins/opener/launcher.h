#pragma once

#include "core/error.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::plugins::opener {

// The programs that open things on the desktop, as absolute paths; absent when the desktop has
// none. The application finds them on PATH once, at start-up; test builds point both at a
// program that records its arguments, so that nothing real opens.
struct LauncherPrograms {
    // Opens a URL or file with the desktop's default handler: `xdg-open <target>`.
    std::optional<std::string> defaultHandler;
    // Opens it with the application of a desktop entry: `gtk-launch -- <application> <target>`.
    std::optional<std::string> namedApplication;
};

// The directories `searchPath` (a value of PATH) lists, in order, searched for xdg-open and
// gtk-launch: the first regular file that this process may execute wins. Only absolute
// directories count: an empty entry or a relative one means the directory the application was
// started from, and nothing found there should be run on a click.
LauncherPrograms findLauncherPrograms(std::string_view searchPath);

// findLauncherPrograms over this process's PATH, or the system's default search path when PATH
// is not set.
LauncherPrograms launcherProgramsOnPath();

enum class TargetKind { Url, Path };

struct LaunchCommand {
    std::vector<std::string> argv;
    // The default handler is started detached; a named application's launcher is waited for.
    bool waitForExit = false;
};

// The command that opens `target`. Every value is one argument and never goes through a shell.
// A target beginning with "-" would be read as an option (xdg-open knows no "--"): a relative
// path gets "./" put in front, a URL is refused. Fails when the program it needs was not found.
Result<LaunchCommand> launchCommand(LauncherPrograms const&, TargetKind, std::string_view target,
    std::optional<std::string> const& application);

// Runs launchCommand: success once the default handler has started, or once the named
// application's launcher has exited with status 0. Another status fails with "Launcher <command
// line> failed with <status>"; a program that cannot be started with the system's text.
Result<void> launch(LauncherPrograms const&, TargetKind, std::string_view target, std::optional<std::string> const& application);

// Each argument as a JSON string, separated by spaces: "\"/usr/bin/gtk-launch\" \"--\" ...".
std::string commandLineText(std::vector<std::string> const& argv);

}
