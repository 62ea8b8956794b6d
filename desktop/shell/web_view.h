#pragma once

#include "bridge/plugin.h"
#include "bridge/plugin_host.h"
#include "shell/platform.h"

#include <functional>
#include <string>
#include <vector>

namespace quorvel::shell {

using bridge::PageLoadEvent;

// The shell's side of one web view: its optional handlers, the decisions the engine asks for,
// and script evaluation that waits for the first navigation to commit. A web view has no
// new-window or download handler: nothing opens a second window and every download is
// cancelled. A terminated page is left on screen as the engine leaves it; the handler set for it
// only lets the rest of the application forget that page.
class WebView final : public WebViewClient, public bridge::HostWebView {
public:
    using NavigationHandler = std::function<NavigationDecision(std::string const& url)>;
    using PageLoadHandler = std::function<void(PageLoadEvent, std::string const& url)>;
    using DragDropHandler = std::function<DragDisposition(DragEvent const&)>;
    // Hands an address to the desktop's default handler; called on the main thread, returns at once.
    using DesktopOpenHandler = std::function<void(std::string const& address)>;
    using TerminationHandler = std::function<void()>;

    WebView(std::string label, std::string windowLabel);

    std::string const& label() const { return m_identity.webViewLabel; }
    std::string const& windowLabel() const { return m_identity.windowLabel; }
    bridge::WebViewIdentity const& identity() const override { return m_identity; }
    std::string const& committedUrl() const override { return m_committedUrl; }
    Result<bridge::WebViewState> state() const override;

    void attach(NativeWebView&);
    // The native web view is gone: scripts are dropped and the web view counts as gone for the
    // requests that still arrive.
    void detach();
    bool attached() const { return m_native != nullptr; }

    void setNavigationHandler(NavigationHandler handler) { m_navigationHandler = std::move(handler); }
    void setPageLoadHandler(PageLoadHandler handler) { m_pageLoadHandler = std::move(handler); }
    void setDragDropHandler(DragDropHandler handler) { m_dragDropHandler = std::move(handler); }
    // Without one, context menus offer nothing to open in the desktop's default handler.
    void setDesktopOpenHandler(DesktopOpenHandler handler) { m_desktopOpenHandler = std::move(handler); }
    void setTerminationHandler(TerminationHandler handler) { m_terminationHandler = std::move(handler); }

    // Main thread. Before the first navigation commits, scripts are queued and run after the
    // page-load "started" notification, in request order; afterwards they run at once.
    void evaluateScript(std::string script) override;

    NavigationDecision decideNavigation(std::string const& url) override;
    void pageLoadCommitted(std::string const& url) override;
    void pageLoadFinished(std::string const& url) override;
    DownloadDecision decideDownload(std::string const& url) override;
    PermissionDecision decidePermission(PermissionKind) override;
    FileChooserOptions fileChooserOptions(FileChooserRequest const&) override;
    DragDisposition handleDrag(DragEvent const&) override;
    ContextMenuPlan contextMenu(ContextMenuRequest const&) override;
    void openInBrowser(OpenInBrowser const&) override;
    void webProcessTerminated() override;

private:
    bridge::WebViewIdentity m_identity;
    std::string m_committedUrl;
    NativeWebView* m_native = nullptr;
    bool m_committed = false;
    std::vector<std::string> m_pendingScripts;
    NavigationHandler m_navigationHandler;
    PageLoadHandler m_pageLoadHandler;
    DragDropHandler m_dragDropHandler;
    DesktopOpenHandler m_desktopOpenHandler;
    TerminationHandler m_terminationHandler;
};

}
