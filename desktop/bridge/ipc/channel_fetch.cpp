#include "bridge/ipc/channel_fetch.h"

#include "core/reserved_names.h"

#include <charconv>
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>

namespace quorvel::bridge {

namespace {

// A decimal data identifier; anything else names no stored data.
std::optional<ChannelDataId> parseDataId(std::string_view text)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    ChannelDataId id = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return id;
}

InvokeResponse asResponse(ChannelPayload payload)
{
    return std::visit([](auto&& stored) -> InvokeResponse { return std::move(stored); }, std::move(payload));
}

}

void fetchChannelData(PendingChannelStore& store, Invocation& invocation)
{
    auto const header = findHeader(invocation.headers, kChannelIdHeader);
    if (!header) {
        invocation.resolver.reject(kMissingChannelIdHeader);
        return;
    }
    auto const id = parseDataId(*header);
    auto payload = id ? store.take(invocation.webView.webViewLabel, *id) : std::nullopt;
    if (!payload) {
        invocation.resolver.reject(kChannelDataNotFound);
        return;
    }
    invocation.resolver.respond(asResponse(std::move(*payload)));
}

// Remembers which web views each window holds, and drops their entries when the window is gone.
class ChannelPlugin::WebViewsGone final : public WindowEventListener {
public:
    explicit WebViewsGone(std::shared_ptr<PendingChannelStore> store)
        : m_store(std::move(store))
    {
    }

    void windowEvent(WindowEvent const& event) override
    {
        if (auto const* created = std::get_if<WebViewCreated>(&event.data)) {
            m_webViews.emplace(event.windowLabel, created->webViewLabel);
            return;
        }
        if (!std::holds_alternative<WindowDestroyed>(event.data))
            return;
        auto [first, last] = m_webViews.equal_range(event.windowLabel);
        for (auto it = first; it != last; ++it)
            m_store->webViewDestroyed(it->second);
        m_webViews.erase(first, last);
    }

private:
    std::shared_ptr<PendingChannelStore> m_store;
    std::multimap<std::string, std::string> m_webViews;
};

ChannelPlugin::ChannelPlugin(std::shared_ptr<PendingChannelStore> store)
    : m_name(kChannelPluginName)
    , m_store(std::move(store))
{
}

void ChannelPlugin::setUp(PluginSetup& setup)
{
    auto& host = setup.host();
    m_opener = std::make_shared<ChannelOpener>(m_store, [&host, store = m_store](PageKey const& page) -> ScriptSink {
        // A channel may outlive the application on a thread of its own: it posts through a poster,
        // which drops work once the application has closed it, and reaches the host only from
        // work that runs.
        return [&host, poster = host.mainThreadPoster(), store, page](std::string script) {
            poster.post([&host, store, page, script = std::move(script)]() mutable {
                // Checked where the script runs: a page committed since the message was sent
                // must not receive it.
                if (!store->isCurrent(page))
                    return;
                if (auto* webView = host.findWebView(page.webViewLabel))
                    webView->evaluateScript(std::move(script));
            });
        };
    });
    setup.commands().add(kChannelFetchCommandName, kNoArguments, [store = m_store](Invocation& call) { fetchChannelData(*store, call); });
    host.addWindowEventListener(std::make_shared<WebViewsGone>(m_store));
}

void ChannelPlugin::onPageLoad(WebViewIdentity const& webView, PageLoadEvent event, std::string const&)
{
    // The page before is gone with its callbacks: nothing it was sent can be fetched any more.
    if (event == PageLoadEvent::Started)
        m_store->pageCommitted(webView.webViewLabel);
}

}
