/*
 * Answers the "greet" command by passing its "name" argument to the function that builds the
 * greeting text.
 */
#include "app/greet_command.h"

namespace quorvel {

std::string greeting(std::string_view name)
{
    return "Hello, " + std::string(name) + "! You've been greeted from C++!";
}

void setUpApplicationCommands(bridge::PluginSetup& setup)
{
    setup.commands().add("greet", bridge::keys("name"), [](std::string name) -> bridge::CommandAnswer { return greeting(name); });
}

}
