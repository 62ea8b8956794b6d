/*
 * Checks the event names that pages supply and builds the names of the shell's own events.
 */
#include "plugins/event/event_name.h"

#include "bridge/ipc/json_reader.h"
#include "core/reserved_names.h"
#include "core/text_encoding.h"

namespace quorvel::plugins::event {

bool isValidEventName(std::string_view name)
{
    return name.size() <= kMaxEventNameBytes && isAlphanumericText(name, "-/:_");
}

Result<std::string> readEventName(nlohmann::json const& value)
{
    if (!value.is_string())
        return fail(bridge::invalidTypeMessage(value, "a string"));
    auto const& name = value.get_ref<std::string const&>();
    // Tested apart from isValidEventName, which also refuses long names but cannot say why. A name
    // of 1024 bytes passes this test, one of 1025 gets the length message.
    if (name.size() > kMaxEventNameBytes)
        return fail(kEventNameTooLongMessage);
    if (!isValidEventName(name))
        return fail(kInvalidEventNameMessage);
    return name;
}

std::string shellEventName(std::string_view suffix)
{
    return kShellEventPrefix + std::string(suffix);
}

}
