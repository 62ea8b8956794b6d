#pragma once

#include "bridge/event.h"
#include "bridge/plugin_host.h"
#include "bridge/window_event.h"
#include "plugins/event/event_target.h"
#include "plugins/event/listener_table.h"

#include <string>
#include <string_view>

namespace quorvel::plugins::event {

// The native side of page events: the listener table, deliveries to pages, window events turned
// into page events, and close requests held back by page listeners. Any thread, except where a
// comment says otherwise.
class EventRouter final : public bridge::EventSink, public bridge::WindowEventListener {
public:
    explicit EventRouter(bridge::PluginHost&);

    ListenerTable& listeners() { return m_listeners; }

    // Delivers an event to the page listeners `audience` reaches: the scripts are made now and
    // evaluated on the main thread after everything posted before. A web view that is gone by
    // then ends the emission there; the web views after it do not get the event.
    void deliver(std::string_view event, std::string_view payloadJson, EventAudience const&);

    // bridge::EventSink: records a listener for `webView` and posts the registration script to
    // it; removes one.
    Result<EventId> listen(bridge::WebViewIdentity const& webView, std::string const& event, EventTarget, std::uint32_t handler) override;
    void unlisten(std::string const& webViewLabel, std::string const& event, EventId) override;

    // bridge::EventSink: what the host's emitEvent hands over.
    void emit(bridge::Event const&) override;

    // bridge::WindowEventListener, main thread.
    bridge::CloseDecision closeRequested(std::string const& windowLabel) override;
    void windowEvent(bridge::WindowEvent const&) override;

private:
    bridge::PluginHost& m_host;
    ListenerTable m_listeners;
};

}
