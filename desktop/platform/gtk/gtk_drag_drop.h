#pragma once

#include "platform/gtk/glib_ptr.h"
#include "shell/platform.h"

#include <webkit2/webkit2.h>

namespace quorvel::gtk {

// Takes drags from other applications off a web view and reports them to the web view client;
// a drag the client consumes never reaches the engine, so the page sees none of its drag events.
// Drags that start inside the page are left to the engine. Its signal handlers live as long as
// it does.
class GtkDragDrop {
public:
    GtkDragDrop(WebKitWebView*, shell::WebViewClient&);
    ~GtkDragDrop();

    GtkDragDrop(GtkDragDrop const&) = delete;
    GtkDragDrop& operator=(GtkDragDrop const&) = delete;

private:
    // Outside → Entering (file list asked for) → Inside → Dropping (file list asked for) → Outside.
    // PassedOn: the client did not consume the drag, which goes on to the engine until it ends.
    enum class State { Outside, Entering, Inside, Dropping, PassedOn };

    static gboolean onMotion(GtkWidget*, GdkDragContext*, int x, int y, guint time, gpointer self);
    static gboolean onDrop(GtkWidget*, GdkDragContext*, int x, int y, guint time, gpointer self);
    static void onDataReceived(GtkWidget*, GdkDragContext*, int x, int y, GtkSelectionData*, guint info, guint time, gpointer self);
    static void onLeave(GtkWidget*, GdkDragContext*, guint time, gpointer self);
    static gboolean reportPendingLeave(gpointer self);

    bool startedInPage(GdkDragContext*) const;
    bool report(shell::DragEvent);
    bool motion(GdkDragContext*, int x, int y, guint time);
    bool drop(GdkDragContext*, int x, int y, guint time);
    void received(GdkDragContext*, GtkSelectionData*, guint time);
    void leave();
    void requestPaths(GdkDragContext*, guint time);
    void cancelPendingLeave();

    GObjectPtr<WebKitWebView> m_webView;
    shell::WebViewClient& m_client;
    State m_state = State::Outside;
    double m_x = 0;
    double m_y = 0;
    bool m_droppedBeforeEnter = false;
    // File lists asked for by this object and not yet received.
    unsigned m_awaitedData = 0;
    // GTK sends drag-leave right before drag-drop, so a leave is reported only if no drop
    // follows in the same turn of the event loop.
    guint m_pendingLeave = 0;
};

}
