#pragma once

#include "bridge/plugin.h"

#include <string>
#include <string_view>

namespace quorvel {

// The application's own commands: "greet" with a text argument "name".
void setUpApplicationCommands(bridge::PluginSetup&);

// "Hello, <name>! You've been greeted from C++!"
std::string greeting(std::string_view name);

}
