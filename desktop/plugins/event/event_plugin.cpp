/*
 * Connects pages to the event system: commands record and remove listeners and emit events, and
 * the page lifecycle callbacks drop the listeners a page leaves behind. setUp creates one
 * EventRouter and shares it with the host, the commands and this plugin, so they all work on the
 * same listener table. Until setUp has run there is no router, and the lifecycle callbacks do
 * nothing.
 */
#include "plugins/event/event_plugin.h"

#include "bridge/ipc/invoke.h"
#include "plugins/event/event_name.h"
#include "plugins/event/event_router.h"
#include "plugins/event/event_scripts.h"

namespace quorvel::bridge {

template<>
struct ArgumentType<plugins::event::EventName> {
    static Result<plugins::event::EventName> read(nlohmann::json const& value)
    {
        auto name = plugins::event::readEventName(value);
        // The reason is passed on unchanged; wrapping it into the text the page sees is left to
        // the argument reader.
        if (!name)
            return std::unexpected(name.error());
        return plugins::event::EventName { std::move(*name) };
    }
};

template<>
struct ArgumentType<EventTarget> {
    static Result<EventTarget> read(nlohmann::json const& value) { return plugins::event::readEventTarget(value); }
};

}

namespace quorvel::plugins::event {

namespace {

// An absent or null payload is null; anything else is serialised once for every web view.
std::string payloadText(std::optional<nlohmann::json> const& payload)
{
    return payload ? bridge::toJsonText(*payload) : "null";
}

}

EventPlugin::EventPlugin() = default;
EventPlugin::~EventPlugin() = default;

std::string const& EventPlugin::name() const
{
    static std::string const name = "event";
    return name;
}

void EventPlugin::setUp(bridge::PluginSetup& setup)
{
    using bridge::CommandAnswer;
    using bridge::Invocation;
    using bridge::keys;
    auto& host = setup.host();
    // Has to exist before the commands are added, since each lambda copies the pointer; a null
    // copied then would stay null.
    m_router = std::make_shared<EventRouter>(host);
    host.setEventSink(m_router);
    host.addWindowEventListener(m_router);

    setup.commands()
        .add("listen", keys("event", "target", "handler"),
            [router = m_router](Invocation& call, EventName event, EventTarget target, std::uint32_t handler) {
                // listen hands the registration script to the host before it returns, so that
                // happens ahead of the resolve below.
                auto id = router->listen(call.webView, event.text, std::move(target), handler);
                if (id)
                    call.resolver.resolve(*id);
                else
                    call.resolver.reject(id.error().message);
            })
        .add("unlisten", keys("event", "eventId"),
            [router = m_router](Invocation& call, EventName event, std::uint32_t id) {
                // The label is taken from the call and not from the arguments, so a removal is
                // aimed at the caller's own web view.
                router->listeners().unlisten(call.webView.webViewLabel, event.text, id);
                call.resolver.resolve(nullptr);
            })
        .add("emit", keys("event", "payload"),
            [router = m_router](EventName event, std::optional<nlohmann::json> payload) -> CommandAnswer {
                router->deliver(event.text, payloadText(payload), EventAudience::everyone());
                return nullptr;
            })
        .add("emit_to", keys("target", "event", "payload"),
            [router = m_router](EventTarget target, EventName event, std::optional<nlohmann::json> payload) -> CommandAnswer {
                // A target of kind Any turns into everyone, which makes this call equal to emit;
                // other kinds narrow the audience.
                router->deliver(event.text, payloadText(payload), EventAudience::emittedTo(std::move(target)));
                return nullptr;
            });
    setup.addPageScript(eventInternalsScript());
}

void EventPlugin::onPageLoad(bridge::WebViewIdentity const& webView, bridge::PageLoadEvent event, std::string const&)
{
    // Clearing is tied to Started alone: doing it at a later load event would also drop the
    // listeners that the new page had registered by then.
    if (event == bridge::PageLoadEvent::Started && m_router)
        m_router->listeners().removeWebView(webView.webViewLabel);
}

void EventPlugin::onWebProcessTerminated(bridge::WebViewIdentity const& webView)
{
    if (m_router)
        m_router->listeners().removeWebView(webView.webViewLabel);
}

}
