#pragma once

#include "platform/gtk/glib_ptr.h"
#include "shell/platform.h"

#include <webkit2/webkit2.h>

namespace quorvel::gtk {

// Runs the system's file chooser for the file inputs of one web view: modal over the window,
// answered when the user closes it. Its signal handlers live as long as it does.
class GtkFileUpload {
public:
    GtkFileUpload(WebKitWebView*, WebKitUserContentManager*, shell::WebViewClient&);
    ~GtkFileUpload();

    GtkFileUpload(GtkFileUpload const&) = delete;
    GtkFileUpload& operator=(GtkFileUpload const&) = delete;

private:
    static gboolean onRunFileChooser(WebKitWebView*, WebKitFileChooserRequest*, gpointer self);
    static void onInputKind(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);

    void run(WebKitFileChooserRequest*);

    GObjectPtr<WebKitWebView> m_webView;
    GObjectPtr<WebKitUserContentManager> m_contentManager;
    shell::WebViewClient& m_client;
    // What the page reported about the file input activated last; used by the next chooser.
    bool m_nextInputWantsFolders = false;
};

}
