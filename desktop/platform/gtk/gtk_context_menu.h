#pragma once

#include "platform/gtk/glib_ptr.h"
#include "shell/platform.h"

#include <memory>
#include <webkit2/webkit2.h>

namespace quorvel::gtk {

// Makes the engine's context menu of one web view the one the shell plans: the engine's items
// that cannot do anything here taken out, and the shell's "Open … in Browser" items added. Its
// signal handler lives as long as it does; an item chosen after that does nothing.
class GtkContextMenu {
public:
    GtkContextMenu(WebKitWebView*, shell::WebViewClient&);
    ~GtkContextMenu();

    GtkContextMenu(GtkContextMenu const&) = delete;
    GtkContextMenu& operator=(GtkContextMenu const&) = delete;

private:
    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self);
    static void onMouseTargetChanged(WebKitWebView*, WebKitHitTestResult*, guint modifiers, gpointer self);

    // Returns whether the menu is to be shown.
    bool rebuild(WebKitContextMenu*, WebKitHitTestResult*);

    GObjectPtr<WebKitWebView> m_webView;
    // What the shell's items reach when chosen; they hold it weakly.
    std::shared_ptr<shell::WebViewClient*> m_client;
    // What the engine last reported under the pointer.
    shell::MenuTarget m_underPointer;
};

}
