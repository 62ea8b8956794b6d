/*
 * Owns the listener table and carries events from commands, the host and windows to the pages.
 * emit, windowEvent and the plugin's emitting commands all end in deliver, which selects listeners
 * at once and leaves evaluation to a main thread task. closeRequested reads the same table but
 * gives its answer directly.
 */
#include "plugins/event/event_router.h"

#include "plugins/event/event_delivery.h"
#include "plugins/event/event_scripts.h"
#include "plugins/event/window_page_events.h"

#include <variant>

namespace quorvel::plugins::event {

EventRouter::EventRouter(bridge::PluginHost& host)
    : m_host(host)
{
}

void EventRouter::deliver(std::string_view event, std::string_view payloadJson, EventAudience const& audience)
{
    auto scripts = deliveries(m_listeners, event, payloadJson, audience);
    if (scripts.empty())
        return;
    // The task owns the finished scripts, since the event and payload views may be gone when it
    // runs. It captures the host and not this router, so the host must still exist then.
    m_host.postToMainThread([&host = m_host, scripts = std::move(scripts)]() mutable {
        for (auto& [webViewLabel, script] : scripts) {
            auto* webView = host.findWebView(webViewLabel);
            if (!webView)
                return;
            webView->evaluateScript(std::move(script));
        }
    });
}

Result<EventId> EventRouter::listen(bridge::WebViewIdentity const& webView, std::string const& event, EventTarget target, std::uint32_t handler)
{
    // target is not moved here because the registration script below still needs it. On failure no
    // script is sent and the caller gets the error.
    auto id = m_listeners.listen(webView, event, target);
    if (id)
        m_host.evaluateScript(webView.webViewLabel, registrationScript(event, target, *id, handler));
    return id;
}

void EventRouter::unlisten(std::string const& webViewLabel, std::string const& event, EventId id)
{
    m_listeners.unlisten(webViewLabel, event, id);
}

void EventRouter::emit(bridge::Event const& event)
{
    deliver(event.name, event.payloadJson, EventAudience::emittedTo(event.target));
}

bridge::CloseDecision EventRouter::closeRequested(std::string const& windowLabel)
{
    return holdsCloseRequest(m_listeners, windowLabel) ? bridge::CloseDecision::Keep : bridge::CloseDecision::Close;
}

void EventRouter::windowEvent(bridge::WindowEvent const& event)
{
    auto const page = pageEventFor(event);
    // Delivery comes before the removal below, so a WindowDestroyed event is matched against a
    // table that still has the window's listeners.
    deliver(page.name, page.payloadJson, page.audience);
    // The window's pages are gone with it, and so are their listeners.
    if (std::holds_alternative<bridge::WindowDestroyed>(event.data))
        m_listeners.removeWindow(event.windowLabel);
}

}
