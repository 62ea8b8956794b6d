#pragma once

#include "platform/gtk/glib_ptr.h"
#include "shell/platform.h"

#include <webkit2/webkit2.h>

namespace quorvel::gtk {

// Answers the engine's questions about one web view as the shell decides: navigations and
// responses, new windows, downloads, permission requests and page dialogs. Its signal handlers
// live as long as it does.
class GtkWebViewPolicy {
public:
    GtkWebViewPolicy(WebKitWebView*, WebKitWebContext*, shell::WebViewClient&);
    ~GtkWebViewPolicy();

    GtkWebViewPolicy(GtkWebViewPolicy const&) = delete;
    GtkWebViewPolicy& operator=(GtkWebViewPolicy const&) = delete;

private:
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer self);
    static void onDownloadStarted(WebKitWebContext*, WebKitDownload*, gpointer self);
    static gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest*, gpointer self);
    static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer self);
    static gboolean onPrint(WebKitWebView*, WebKitPrintOperation*, gpointer self);

    bool decideNavigation(WebKitPolicyDecision*);
    bool decideResponse(WebKitResponsePolicyDecision*);

    GObjectPtr<WebKitWebView> m_webView;
    GObjectPtr<WebKitWebContext> m_context;
    shell::WebViewClient& m_client;
};

}
