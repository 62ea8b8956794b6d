/*
 * Keeps one record per web view of the events its page listens to, and answers which listeners an
 * emission reaches. A record maps event names to listeners and carries a running count that listen
 * raises and unlisten lowers, so the limit is tested without walking the map. Dropping a web view
 * or a window discards whole records, count included. The methods hold m_lock while they touch the
 * records, and reached hands out copies, so its result can be used after the lock is gone.
 */
#include "plugins/event/listener_table.h"

#include "plugins/event/event_name.h"

#include <algorithm>

namespace quorvel::plugins::event {

Result<EventId> ListenerTable::listen(bridge::WebViewIdentity const& identity, std::string_view event, EventTarget target)
{
    // Also here, for listeners that come through the event sink rather than this plugin's reader.
    if (event.size() > kMaxEventNameBytes)
        return fail(kEventNameTooLongMessage);
    if (target.label.size() > kMaxLabelBytes)
        return fail(kLabelTooLongMessage);
    std::lock_guard lock(m_lock);
    auto webView = std::ranges::find(m_webViews, identity.webViewLabel, &WebView::label);
    // The window label is noted with the web view's first listener and not updated by later calls;
    // removeWindow matches on it.
    if (webView == m_webViews.end())
        webView = m_webViews.insert(m_webViews.end(), WebView { identity.webViewLabel, identity.windowLabel, {}, 0 });
    if (webView->count >= kMaxListenersPerWebView)
        return fail(kTooManyListenersMessage);
    // Taken after every check, so a refused call uses up no identifier. Relaxed order is enough:
    // only uniqueness matters here, and m_lock orders the table.
    auto const id = m_nextId.fetch_add(1, std::memory_order_relaxed);
    auto listeners = webView->byEvent.find(event);
    if (listeners == webView->byEvent.end())
        listeners = webView->byEvent.emplace(std::string(event), std::vector<Listener> {}).first;
    listeners->second.push_back({ id, std::move(target) });
    ++webView->count;
    return id;
}

void ListenerTable::unlisten(std::string_view webViewLabel, std::string_view event, EventId id)
{
    std::lock_guard lock(m_lock);
    auto const webView = std::ranges::find(m_webViews, webViewLabel, &WebView::label);
    if (webView == m_webViews.end())
        return;
    auto const listeners = webView->byEvent.find(event);
    if (listeners == webView->byEvent.end())
        return;
    auto const removed = std::erase_if(listeners->second, [id](Listener const& listener) { return listener.id == id; });
    // Nothing matched means removed is 0 and the count stays right.
    webView->count -= removed;
    // An emptied list goes, so names no longer listened to do not pile up.
    if (listeners->second.empty())
        webView->byEvent.erase(listeners);
}

void ListenerTable::removeWebView(std::string_view webViewLabel)
{
    std::lock_guard lock(m_lock);
    std::erase_if(m_webViews, [&](WebView const& webView) { return webView.label == webViewLabel; });
}

void ListenerTable::removeWindow(std::string_view windowLabel)
{
    std::lock_guard lock(m_lock);
    std::erase_if(m_webViews, [&](WebView const& webView) { return webView.windowLabel == windowLabel; });
}

void ListenerTable::clear()
{
    std::lock_guard lock(m_lock);
    // m_nextId is not reset, so later listeners do not start again at 0.
    m_webViews.clear();
}

std::vector<WebViewListeners> ListenerTable::reached(std::string_view event, EventAudience const& audience) const
{
    std::vector<WebViewListeners> reached;
    std::lock_guard lock(m_lock);
    for (auto const& webView : m_webViews) {
        auto const listeners = webView.byEvent.find(event);
        if (listeners == webView.byEvent.end())
            continue;
        WebViewListeners found { webView.label, {} };
        for (auto const& listener : listeners->second) {
            if (audience.includes(listener.target))
                found.ids.push_back(listener.id);
        }
        if (!found.ids.empty())
            reached.push_back(std::move(found));
    }
    return reached;
}

}
