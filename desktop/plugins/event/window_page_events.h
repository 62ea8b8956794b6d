#pragma once

#include "bridge/window_event.h"
#include "plugins/event/event_target.h"

#include <string>

namespace quorvel::plugins::event {

// A window event as pages hear it: the shell's event name, the payload as JSON, and who hears it.
struct PageEvent {
    std::string name;
    std::string payloadJson;
    EventAudience audience;
};

// Resize, move, close-requested, destroyed, focus, blur, scale-change and theme-changed go to the
// window's own listeners; the drag events to every listener labelled with the window's label;
// window-created and webview-created to everyone. Listeners of kind Any hear them all.
PageEvent pageEventFor(bridge::WindowEvent const&);

}
