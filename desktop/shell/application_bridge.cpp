// The page bridge's part of each web view: its scripts, the "ipc" scheme and the "ipc" script
// message handler, all leading to the application's one PageBridge. Each handler is made for one
// web view and keeps a weak reference to it: its identity is fixed when the handler is registered,
// and a request from a web view that has gone is answered as one from a missing web view.
#include "shell/application.h"

#include "bridge/ipc/page_scripts.h"
#include "core/reserved_names.h"

namespace quorvel::shell {

namespace {

// The web view a request came from, while it still exists.
std::shared_ptr<WebView> presentWebView(std::weak_ptr<WebView> const& handle)
{
    auto webView = handle.lock();
    return webView && webView->attached() ? webView : nullptr;
}

}

std::vector<InitializationScript> Application::initializationScripts(bridge::WebViewIdentity const& identity, WindowDescription const& description) const
{
    std::vector<InitializationScript> scripts;
    if (!m_scriptBeforeBridge.empty())
        scripts.push_back({ m_scriptBeforeBridge, true });
    for (auto& script : std::vector<InitializationScript> {
        { bridge::ipcObjectScript(), true },
        { bridge::bridgeObjectScript(), true },
        { bridge::invokeScript(m_invokeKey), true },
        { bridge::metadataScript(identity), true },
        { bridge::mainBridgeScript(m_context.config.app.security.freezePrototype), true },
    })
        scripts.push_back(std::move(script));
    for (auto const& script : m_pluginScripts)
        scripts.push_back({ script, true });
    // The page-side global API scripts and the window's own scripts would come here; the
    // configuration asks for none.
    if (description.zoomHotkeysEnabled)
        scripts.push_back({ bridge::zoomShortcutScript(), true });
    return scripts;
}

SchemeRegistration Application::ipcScheme(std::weak_ptr<WebView> handle)
{
    auto handler = [this, handle = std::move(handle)](SchemeRequest request, SchemeResponder respond) {
        std::optional<bridge::WebViewIdentity> identity;
        if (auto webView = presentWebView(handle))
            identity = webView->identity();
        m_bridge->handleSchemeRequest(std::move(identity), std::move(request), std::move(respond));
    };
    return { kIpcScheme, std::move(handler) };
}

ScriptMessageRegistration Application::ipcMessageHandler(std::weak_ptr<WebView> handle)
{
    return { kIpcMessageHandler, [this, handle = std::move(handle)](PostedText const& message) {
        auto webView = presentWebView(handle);
        if (!webView)
            return;
        m_bridge->handleMessage(webView->identity(), webView->committedUrl(), message, [handle](std::string script) {
            if (auto target = presentWebView(handle))
                target->evaluateScript(std::move(script));
        });
    } };
}

}
