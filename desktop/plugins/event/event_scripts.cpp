/*
 * Fills the placeholders of the stored page scripts with an event's values. Event names and
 * payload text are put in as given, with no escaping at this level, so callers must pass names
 * already validated and payloads already serialised.
 */
#include "plugins/event/event_scripts.h"

#include "bridge/ipc/invoke.h"
#include "bridge/ipc/page_scripts.h"
#include "plugins/event/page_scripts.h"

namespace quorvel::plugins::event {

namespace {

// Writes the identifiers as a JavaScript array in the order given: 3 and 8 become "[3,8]", and an
// empty span becomes "[]".
std::string idList(std::span<EventId const> ids)
{
    std::string list = "[";
    for (auto const id : ids) {
        // A length above 1 means an identifier already follows the bracket, so a comma is due.
        if (list.size() > 1)
            list += ',';
        list += std::to_string(id);
    }
    return list + "]";
}

}

std::string registrationScript(std::string_view event, EventTarget const& target, EventId id, std::uint32_t handler)
{
    return bridge::renderPageScript(pageScript("register_listener"), {
        { "@@EVENT@@", std::string(event) },
        { "@@EVENT_ID@@", std::to_string(id) },
        { "@@TARGET@@", bridge::toJsonText(toJson(target)) },
        { "@@HANDLER@@", std::to_string(handler) },
    });
}

std::string deliveryScript(std::string_view event, std::string_view payloadJson, std::span<EventId const> ids)
{
    return bridge::renderPageScript(pageScript("deliver_event"), {
        { "@@EVENT@@", std::string(event) },
        { "@@PAYLOAD@@", std::string(payloadJson) },
        { "@@IDS@@", idList(ids) },
    });
}

std::string eventInternalsScript()
{
    return bridge::renderPageScript(pageScript("event_internals"));
}

}
