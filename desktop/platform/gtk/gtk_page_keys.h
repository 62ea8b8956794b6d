#pragma once

#include "platform/gtk/glib_ptr.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>

namespace quorvel::gtk {

// The key presses a web view took and has not handed back. A key goes to the page first and
// reaches the window's shortcuts only when the page hands it back unconsumed; a page that stops
// answering (one that never yields, or floods its own process) would keep a Ctrl+Q it was given
// for ever. When the engine finds the page's process unresponsive, or the process ends, the
// shortcut among the keys taken in the last few seconds acts after all. Main thread.
class GtkPageKeys {
public:
    GtkPageKeys(GtkWindow*, WebKitWebView*);
    ~GtkPageKeys();
    GtkPageKeys(GtkPageKeys const&) = delete;
    GtkPageKeys& operator=(GtkPageKeys const&) = delete;

    // The web view took `event` for its page.
    void taken(GdkEventKey const* event);
    // The web view handed `event` back unconsumed (the window's shortcuts then see it).
    void handedBack(GdkEventKey const* event);

private:
    static void onResponsivenessChanged(WebKitWebView*, GParamSpec*, gpointer self);
    static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    void replaySoon();
    static gboolean replay(gpointer self);
    void forgetOld(gint64 now);

    struct EventFree {
        void operator()(GdkEvent* event) const { gdk_event_free(event); }
    };
    struct Key {
        std::unique_ptr<GdkEvent, EventFree> event;
        gint64 takenAt = 0;
    };

    GtkWindow* m_window;
    WebKitWebView* m_webView;
    std::deque<Key> m_keys;
    guint m_replay = 0;
};

}
