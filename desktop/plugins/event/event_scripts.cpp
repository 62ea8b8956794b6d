#include "plugins/event/event_scripts.h"

#include "bridge/ipc/invoke.h"
#include "bridge/ipc/script_template.h"
#include "core/reserved_names.h"

namespace quorvel::plugins {

namespace {

std::string idList(std::span<EventId const> ids)
{
    std::string list = "[";
    for (auto const id : ids) {
        if (list.size() > 1)
            list += ',';
        list += std::to_string(id);
    }
    return list + "]";
}

}

std::string registrationScript(std::string_view event, EventTarget const& target, EventId id, std::uint32_t handler)
{
    return bridge::fillScriptTemplate(embeddedEventScript("register_listener"), {
        { "@@EVENT_LISTENERS@@", kEventListenersObject },
        { "@@EVENT@@", event },
        { "@@EVENT_ID@@", std::to_string(id) },
        { "@@TARGET@@", bridge::toJsonText(toJson(target)) },
        { "@@HANDLER@@", std::to_string(handler) },
    });
}

std::string deliveryScript(std::string_view event, std::string_view payloadJson, std::span<EventId const> ids)
{
    return bridge::fillScriptTemplate(embeddedEventScript("deliver_event"), {
        { "@@EVENT_DISPATCHER@@", kEventDispatcherFunction },
        { "@@EVENT@@", event },
        { "@@PAYLOAD@@", payloadJson },
        { "@@IDS@@", idList(ids) },
    });
}

std::string eventInternalsScript()
{
    return bridge::fillScriptTemplate(embeddedEventScript("event_internals"), {
        { "@@EVENT_INTERNALS@@", kEventInternalsObject },
        { "@@EVENT_LISTENERS@@", kEventListenersObject },
        { "@@BRIDGE@@", kBridgeObjectName },
    });
}

}
