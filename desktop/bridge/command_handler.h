#pragma once

#include "bridge/invocation.h"

namespace quorvel::bridge {

// Runs commands by name: a plugin's command table, or the application's own commands. Main thread.
class CommandHandler {
public:
    virtual ~CommandHandler() = default;

    // Returns false when the command is not this handler's; it must then leave the resolver
    // alone. Otherwise the resolver is answered, now or later.
    virtual bool handle(Invocation&) = 0;
};

}
