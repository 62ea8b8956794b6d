#pragma once

#include "plugins/event/event_target.h"
#include "plugins/event/listener_table.h"

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::plugins::event {

// One delivery script for one web view.
struct ScriptDelivery {
    std::string webViewLabel;
    std::string script;
    bool operator==(ScriptDelivery const&) const = default;
};

// What delivering an event evaluates: one delivery script for each web view that has at least
// one listener of `event` that `audience` reaches, carrying that web view's identifiers in
// registration order. Nothing when no listener is reached. `payloadJson` is the payload
// serialised once; each script carries that same text.
std::vector<ScriptDelivery> deliveries(ListenerTable const&, std::string_view event, std::string_view payloadJson, EventAudience const&);

// The shell's close-requested event for a window is held back when a page in any web view
// listens to it with a target of kind Window or WebviewWindow labelled with that window's label.
// A listener of kind Any hears the event but does not hold the close back.
bool holdsCloseRequest(ListenerTable const&, std::string_view windowLabel);

}
