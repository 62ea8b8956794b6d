#pragma once

#include "bridge/command_handler.h"

namespace quorvel {

// The application's one command: "greet" with a text argument "name".
class GreetCommand final : public bridge::CommandHandler {
public:
    bool handle(bridge::Invocation&) override;
};

// "Hello, <name>! You've been greeted from C++!"
std::string greeting(std::string_view name);

}
