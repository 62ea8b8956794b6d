#pragma once

#include "core/error.h"
#include "plugins/event/event_target.h"
#include "plugins/event/listener_table.h"

#include <functional>
#include <string>
#include <string_view>

namespace quorvel::plugins {

// Evaluates `script` in the web view labelled `webViewLabel`; an error ends the emission it
// belongs to.
using EvaluateInWebView = std::function<Result<void>(std::string const& webViewLabel, std::string script)>;

// Delivers an event to the page listeners `audience` reaches: one delivery script per web view
// with at least one of them, carrying that web view's identifiers in registration order. Nothing
// is evaluated when no listener is reached. The first failed evaluation ends the emission: web
// views after it do not get the event.
Result<void> deliverEvent(ListenerTable const&, std::string_view event, std::string_view payloadJson, EventAudience const&,
    EvaluateInWebView const&);

// The shell's close-requested event for a window is held back when a page in any web view
// listens to it with a target of kind Window or WebviewWindow labelled with that window's label.
// A listener of kind Any hears the event but does not hold the close back.
bool holdsCloseRequest(ListenerTable const&, std::string_view windowLabel);

}
