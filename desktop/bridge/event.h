#pragma once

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

// Where emitted events go. The event plugin installs the one sink through the host; before
// that, and after shutdown, emitted events go nowhere. Called from any thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(Event const&) = 0;
};

}
