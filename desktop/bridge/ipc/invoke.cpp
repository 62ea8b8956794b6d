/*
 * Splits plugin command names and writes JSON text for the bridge.
 */
#include "bridge/ipc/invoke.h"

#include <algorithm>

namespace quorvel::bridge {

// The parts are views into `fullName`, which must outlive them. "plugin:a|b|c" gives "a" and "b";
// "plugin:a" gives "a" and an empty command.
std::optional<PluginCommandName> splitPluginCommand(std::string_view fullName)
{
    constexpr std::string_view prefix = "plugin:";
    if (!fullName.starts_with(prefix))
        return std::nullopt;
    auto rest = fullName.substr(prefix.size());
    auto const bar = rest.find('|');
    if (bar == std::string_view::npos)
        return PluginCommandName { rest, {} };
    auto command = rest.substr(bar + 1);
    command = command.substr(0, command.find('|'));
    return PluginCommandName { rest.substr(0, bar), command };
}

std::string toJsonText(nlohmann::json const& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}
