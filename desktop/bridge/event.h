#pragma once

#include "bridge/web_view_identity.h"
#include "core/error.h"

#include <cstdint>
#include <string>

namespace quorvel::bridge {

// Who an emitted event is meant for (the event plugin matches it against its listeners).
struct EventTarget {
    enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
    Kind kind = Kind::Any;
    // Empty for Any and App.
    std::string label;

    bool operator==(EventTarget const&) const = default;
};

// An event sent to pages and native listeners: its name, its target and its payload as JSON
// text ("null" when it has none).
struct Event {
    std::string name;
    EventTarget target;
    std::string payloadJson = "null";

    bool operator==(Event const&) const = default;
};

// Where emitted events go, and where page listeners are recorded. The event plugin installs the
// one sink through the host; before that, and after shutdown, emitted events go nowhere and no
// listener can be added. Called from any thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(Event const&) = 0;

    // Records a listener of `event` (a valid event name) for `target` in the page of `webView`,
    // called through the page's callback `handler`, and returns its event identifier; as the
    // event plugin's listen does. A sink that keeps no page listeners refuses.
    virtual Result<std::uint32_t> listen(WebViewIdentity const& /* webView */, std::string const& /* event */, EventTarget,
        std::uint32_t /* handler */)
    {
        return fail("page listeners are not available");
    }
    // Removes the listener `id` of `event` that the page in `webViewLabel` added.
    virtual void unlisten(std::string const& /* webViewLabel */, std::string const& /* event */, std::uint32_t /* id */) { }
};

}
