#pragma once

#include "bridge/plugin.h"
#include "shell/platform.h"

#include <functional>
#include <string>
#include <vector>

namespace quorvel::shell {

using bridge::PageLoadEvent;

// The shell's side of one web view: navigation and page-load decisions, and script evaluation
// that waits for the first navigation to commit.
class WebView final : public WebViewClient {
public:
    using PageLoadHandler = std::function<void(PageLoadEvent, std::string const& url)>;

    WebView(std::string label, std::string windowLabel);

    std::string const& label() const { return m_label; }
    std::string const& windowLabel() const { return m_windowLabel; }

    void attach(NativeWebView&);
    void detach();

    void setPageLoadHandler(PageLoadHandler handler) { m_pageLoadHandler = std::move(handler); }

    // Main thread. Before the first navigation commits, scripts are queued and run after the
    // page-load "started" notification, in request order; afterwards they run at once.
    void evaluateScript(std::string script);

    NavigationDecision decideNavigation(std::string const& url) override;
    void pageLoadCommitted(std::string const& url) override;
    void pageLoadFinished(std::string const& url) override;

private:
    std::string m_label;
    std::string m_windowLabel;
    NativeWebView* m_native = nullptr;
    bool m_committed = false;
    std::vector<std::string> m_pendingScripts;
    PageLoadHandler m_pageLoadHandler;
};

}
