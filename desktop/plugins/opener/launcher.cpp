#include "plugins/opener/launcher.h"

#include "bridge/ipc/invoke.h"
#include "plugins/opener/child_process.h"

namespace quorvel::plugins::opener {

Result<LaunchCommand> launchCommand(LauncherPrograms const& programs, TargetKind kind, std::string_view target,
    std::optional<std::string> const& application)
{
    std::string argument(target);
    if (argument.starts_with('-')) {
        switch (kind) {
        case TargetKind::Path:
            argument = "./" + argument;
            break;
        case TargetKind::Url:
            return fail("url " + argument + " would be read as an option by the launcher");
        }
    }
    if (!application)
        return LaunchCommand { { programs.defaultHandler, std::move(argument) }, false };
    return LaunchCommand { { programs.namedApplication, "--", *application, std::move(argument) }, true };
}

Result<void> launch(LauncherPrograms const& programs, TargetKind kind, std::string_view target, std::optional<std::string> const& application)
{
    auto command = launchCommand(programs, kind, target, application);
    if (!command)
        return std::unexpected(command.error());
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
        text += bridge::toJsonText(argument);
    }
    return text;
}

}
