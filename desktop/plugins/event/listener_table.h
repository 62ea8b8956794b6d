#pragma once

#include "bridge/web_view_identity.h"
#include "core/error.h"
#include "plugins/event/event_target.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::plugins::event {

using EventId = std::uint32_t;

// A page listener as the native side records it.
struct Listener {
    EventId id = 0;
    EventTarget target;
};

// The listeners of one web view that an emission reaches, in the order they were registered.
struct WebViewListeners {
    std::string webViewLabel;
    std::vector<EventId> ids;
};

// The page listeners of every web view, by event name. Any thread: one lock guards the table,
// and identifiers come from one atomic counter starting at 0, so they are unique across web
// views whichever thread registers.
class ListenerTable {
public:
    // More listeners than this in one web view are refused: a page must not grow the table
    // without bound.
    static constexpr std::size_t kMaxListenersPerWebView = 10000;
    static constexpr char kTooManyListenersMessage[] = "Too many event listeners in this web view";

    // Records a listener of `event` for the web view `webView` under a new identifier. An event
    // name or target label past its bound (kMaxEventNameBytes, kMaxLabelBytes) is refused.
    Result<EventId> listen(bridge::WebViewIdentity const& webView, std::string_view event, EventTarget);

    // Removes the listener of `event` with identifier `id` registered from `webViewLabel`, if any.
    void unlisten(std::string_view webViewLabel, std::string_view event, EventId);

    // Forgets every listener of a web view whose page is gone, or of every web view of a window
    // that is gone.
    void removeWebView(std::string_view webViewLabel);
    void removeWindow(std::string_view windowLabel);
    void clear();

    // For each web view with at least one listener of `event` that `audience` includes, those
    // listeners' identifiers in registration order.
    std::vector<WebViewListeners> reached(std::string_view event, EventAudience const&) const;

    // Whether any web view has a listener of `event` whose target satisfies `predicate`.
    template<typename Predicate>
    bool anyListener(std::string_view event, Predicate predicate) const
    {
        std::lock_guard lock(m_lock);
        for (auto const& webView : m_webViews) {
            auto const found = webView.byEvent.find(event);
            if (found == webView.byEvent.end())
                continue;
            for (auto const& listener : found->second) {
                if (predicate(listener.target))
                    return true;
            }
        }
        return false;
    }

private:
    struct WebView {
        std::string label;
        std::string windowLabel;
        std::map<std::string, std::vector<Listener>, std::less<>> byEvent;
        std::size_t count = 0;
    };

    mutable std::mutex m_lock;
    std::vector<WebView> m_webViews;
    std::atomic<EventId> m_nextId { 0 };
};

}
