#include "platform/gtk/gtk_page_keys.h"

#include <algorithm>
#include <vector>

namespace quorvel::gtk {

namespace {

// The engine calls a page unresponsive after it has kept an event for three seconds; a key taken
// longer ago than this was answered, or is not what made the engine look.
constexpr gint64 kReplayWindowMicroseconds = 4 * G_USEC_PER_SEC;
// Keys are remembered only while they may still be replayed, and never more than this many.
constexpr std::size_t kMaxKeys = 32;

bool sameKey(GdkEventKey const& a, GdkEventKey const& b)
{
    return a.time == b.time && a.keyval == b.keyval && a.hardware_keycode == b.hardware_keycode && a.state == b.state;
}

}

GtkPageKeys::GtkPageKeys(GtkWindow* window, WebKitWebView* webView)
    : m_window(window)
    , m_webView(webView)
{
    g_signal_connect(m_webView, "notify::is-web-process-responsive", G_CALLBACK(onResponsivenessChanged), this);
    g_signal_connect(m_webView, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
}

GtkPageKeys::~GtkPageKeys()
{
    if (m_replay)
        g_source_remove(m_replay);
    g_signal_handlers_disconnect_by_data(m_webView, this);
}

void GtkPageKeys::taken(GdkEventKey const* event)
{
    gint64 const now = g_get_monotonic_time();
    forgetOld(now);
    if (m_keys.size() == kMaxKeys)
        m_keys.pop_front();
    m_keys.push_back({ std::unique_ptr<GdkEvent, EventFree>(gdk_event_copy(reinterpret_cast<GdkEvent const*>(event))), now });
}

void GtkPageKeys::handedBack(GdkEventKey const* event)
{
    std::erase_if(m_keys, [&](Key const& key) { return sameKey(key.event->key, *event); });
}

void GtkPageKeys::forgetOld(gint64 now)
{
    while (!m_keys.empty() && now - m_keys.front().takenAt > kReplayWindowMicroseconds)
        m_keys.pop_front();
}

void GtkPageKeys::onResponsivenessChanged(WebKitWebView* webView, GParamSpec*, gpointer data)
{
    auto* self = static_cast<GtkPageKeys*>(data);
    // From the main loop rather than inside the engine's notification: a shortcut may close the
    // window and its web view with it.
    if (!webkit_web_view_get_is_web_process_responsive(webView))
        self->replaySoon();
}

void GtkPageKeys::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self)
{
    // A key given to a process that then died is never handed back either.
    static_cast<GtkPageKeys*>(self)->replaySoon();
}

void GtkPageKeys::replaySoon()
{
    if (!m_replay && !m_keys.empty())
        m_replay = g_idle_add(replay, this);
}

gboolean GtkPageKeys::replay(gpointer data)
{
    auto* self = static_cast<GtkPageKeys*>(data);
    self->m_replay = 0;
    self->forgetOld(g_get_monotonic_time());
    std::vector<Key> keys(std::make_move_iterator(self->m_keys.begin()), std::make_move_iterator(self->m_keys.end()));
    self->m_keys.clear();
    // The first shortcut that acts ends the replay: it may have destroyed the window, and `self`
    // with it. The reference keeps the window's memory valid for the call.
    GObjectPtr<GtkWindow> window(retained(self->m_window));
    for (auto& key : keys) {
        if (gtk_window_activate_key(window.get(), &key.event->key))
            break;
    }
    return G_SOURCE_REMOVE;
}

}
