#pragma once

#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/gtk_context_menu.h"
#include "platform/gtk/gtk_drag_drop.h"
#include "platform/gtk/gtk_file_upload.h"
#include "platform/gtk/gtk_load_recovery.h"
#include "platform/gtk/gtk_web_view_policy.h"
#include "shell/platform.h"

#include <cstdint>
#include <memory>
#include <webkit2/webkit2.h>

namespace quorvel::gtk {

// One WebKitWebView with its own web context, website data store and user content manager.
class GtkNativeWebView final : public shell::NativeWebView {
public:
    static Result<std::unique_ptr<GtkNativeWebView>> create(shell::NativeWebViewSpec, shell::WebViewClient&);
    ~GtkNativeWebView() override;

    GtkWidget* widget() const { return GTK_WIDGET(m_webView); }
    WebKitWebView* webView() const { return m_webView; }

    // Starts loading the first page, if the web view was given one.
    void loadFirstPage();

    // Whether the keys sent to the web view can reach a page. Once its web process has died, or
    // while the engine finds it unresponsive (a page that never yields), the web view still claims
    // every key and none would come back unconsumed: the window's shortcuts must not wait for it.
    // A new load brings a new process; a process that answers again gets the keys again.
    bool takesKeys() const;

    void evaluateScript(std::string const& script) override;
    bridge::LogicalRect bounds() override;
    double scaleFactor() override;

private:
    GtkNativeWebView(shell::NativeWebViewSpec, shell::WebViewClient&);

    Result<void> registerSchemes();
    void addInitializationScripts();
    void connectSignals();

    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static void onResponsivenessChanged(WebKitWebView*, GParamSpec*, gpointer self);
    static gboolean onButtonEvent(GtkWidget*, GdkEventButton*, gpointer self);

    bool handleHistoryButton(GdkEventButton*);

    shell::NativeWebViewSpec m_spec;
    shell::WebViewClient& m_client;
    GObjectPtr<WebKitWebContext> m_context;
    GObjectPtr<WebKitUserContentManager> m_contentManager;
    WebKitWebView* m_webView = nullptr; // owned by the window it is packed into
    std::unique_ptr<GtkWebViewPolicy> m_policy;
    std::unique_ptr<GtkContextMenu> m_contextMenu;
    std::unique_ptr<GtkFileUpload> m_fileUpload;
    std::unique_ptr<GtkDragDrop> m_dragDrop;
    std::unique_ptr<GtkLoadRecovery> m_loadRecovery;
    unsigned m_heldHistoryButtons = 0;
    std::uint32_t m_lastPressTime = 0;
    unsigned m_lastPressButton = 0;
    int m_clickCount = 0;
    bool m_webProcessGone = false;
    bool m_spellCheckingEnabled = false;
};

}
