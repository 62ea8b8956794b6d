#include "bridge/ipc/channel_fetch.h"

#include "core/reserved_names.h"

#include <charconv>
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

ChannelPlugin::ChannelPlugin(std::shared_ptr<PendingChannelStore> store)
    : m_name(kChannelPluginName)
    , m_store(std::move(store))
{
}

bool ChannelPlugin::handleCommand(Invocation& invocation)
{
    if (invocation.command != kChannelFetchCommandName)
        return false;
    fetchChannelData(*m_store, invocation);
    return true;
}

void ChannelPlugin::onPageLoad(WebViewIdentity const& webView, PageLoadEvent event, std::string const&)
{
    // The page before is gone with its callbacks: nothing it was sent can be fetched any more.
    if (event == PageLoadEvent::Started)
        m_store->pageCommitted(webView.webViewLabel);
}

}
