#pragma once

#include "bridge/plugin.h"
#include "shell/platform.h"

#include <functional>
#include <string>
#include <vector>

namespace quorvel::shell {

using bridge::PageLoadEvent;

// The shell's side of one web view: its optional handlers, the decisions the engine asks for,
// and script evaluation that waits for the first navigation to commit. A web view has no
// new-window, download or content-process-termination handler: nothing opens a second window,
// every download is cancelled and a terminated page is left as the engine leaves it.
class WebView final : public WebViewClient {
public:
    using NavigationHandler = std::function<NavigationDecision(std::string const& url)>;
    using PageLoadHandler = std::function<void(PageLoadEvent, std::string const& url)>;
    using DragDropHandler = std::function<DragDisposition(DragEvent const&)>;

    WebView(std::string label, std::string windowLabel);

    std::string const& label() const { return m_label; }
    std::string const& windowLabel() const { return m_windowLabel; }

    void attach(NativeWebView&);
    void detach();

    void setNavigationHandler(NavigationHandler handler) { m_navigationHandler = std::move(handler); }
    void setPageLoadHandler(PageLoadHandler handler) { m_pageLoadHandler = std::move(handler); }
    void setDragDropHandler(DragDropHandler handler) { m_dragDropHandler = std::move(handler); }

    // Main thread. Before the first navigation commits, scripts are queued and run after the
    // page-load "started" notification, in request order; afterwards they run at once.
    void evaluateScript(std::string script);

    NavigationDecision decideNavigation(std::string const& url) override;
    void pageLoadCommitted(std::string const& url) override;
    void pageLoadFinished(std::string const& url) override;
    DownloadDecision decideDownload(std::string const& url) override;
    PermissionDecision decidePermission(PermissionKind) override;
    FileChooserOptions fileChooserOptions(FileChooserRequest const&) override;
    DragDisposition handleDrag(DragEvent const&) override;

private:
    std::string m_label;
    std::string m_windowLabel;
    NativeWebView* m_native = nullptr;
    bool m_committed = false;
    std::vector<std::string> m_pendingScripts;
    NavigationHandler m_navigationHandler;
    PageLoadHandler m_pageLoadHandler;
    DragDropHandler m_dragDropHandler;
};

}
