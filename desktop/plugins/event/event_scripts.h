#pragma once

#include "plugins/event/event_target.h"
#include "plugins/event/listener_table.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::plugins::event {

// Evaluated in the listening page by listen: records {target, handlerId} under the identifier
// in the page's listener registry, creating the registry and the event's entry when missing.
// `event` must be a valid event name; it is written between single quotes.
std::string registrationScript(std::string_view event, EventTarget const&, EventId, std::uint32_t handler);

// Evaluated in a web view for each emission that reaches it: hands {event, payload} and the
// identifiers of the web view's reached listeners to the page's dispatcher. `payloadJson` is the
// payload serialised once for every web view.
std::string deliveryScript(std::string_view event, std::string_view payloadJson, std::span<EventId const> ids);

// The event plugin's page script: the event internals object with `unregisterListener`.
std::string eventInternalsScript();

}
