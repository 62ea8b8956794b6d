#include "app/greet_command.h"

#include "bridge/ipc/command_arguments.h"

namespace quorvel {

std::string greeting(std::string_view name)
{
    return "Hello, " + std::string(name) + "! You've been greeted from C++!";
}

bool GreetCommand::handle(bridge::Invocation& invocation)
{
    if (invocation.command != "greet")
        return false;
    auto name = bridge::stringArgument(invocation, "name");
    if (!name)
        invocation.resolver.reject(name.error().message);
    else
        invocation.resolver.resolve(greeting(*name));
    return true;
}

}
