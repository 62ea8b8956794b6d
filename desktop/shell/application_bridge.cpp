// The page bridge's part of each web view: its scripts, the "ipc" scheme and the "ipc" script
// message handler, all leading to the application's one PageBridge.
#include "shell/application.h"

#include "bridge/ipc/page_scripts.h"
#include "core/reserved_names.h"

namespace quorvel::shell {

std::vector<InitializationScript> Application::initializationScripts(bridge::WebViewIdentity const& identity, WindowDescription const& description) const
{
    std::vector<InitializationScript> scripts {
        { bridge::ipcObjectScript(), true },
        { bridge::bridgeObjectScript(), true },
        { bridge::invokeScript(m_invokeKey), true },
        { bridge::metadataScript(identity), true },
        { bridge::mainBridgeScript(m_context.config.app.security.freezePrototype), true },
        // The built-in plugins' scripts, in the plugins' order: path, event, web view, window.
        { bridge::pathPluginScript(), true },
        // (the event plugin's internals object goes here)
        { bridge::webViewPluginScript(), true },
        { bridge::windowPluginScript(), true },
    };
    for (auto const& plugin : m_plugins) {
        if (auto script = plugin->initializationScript())
            scripts.push_back({ std::move(*script), true });
    }
    if (description.zoomHotkeysEnabled)
        scripts.push_back({ bridge::zoomShortcutScript(), true });
    return scripts;
}

SchemeRegistration Application::ipcScheme()
{
    return { kIpcScheme, [this](std::string const& label, SchemeRequest request, SchemeResponder respond) {
        std::optional<bridge::WebViewIdentity> identity;
        if (auto* webView = findWebView(label))
            identity = bridge::WebViewIdentity { webView->windowLabel(), webView->label() };
        m_bridge.handleSchemeRequest(std::move(identity),
            { std::move(request.method), std::move(request.uri), std::move(request.headers), std::move(request.body) },
            [respond = std::move(respond)](bridge::IpcHttpResponse response) mutable {
                respond({ response.status, std::move(response.headers), std::move(response.body) });
            });
    } };
}

ScriptMessageRegistration Application::ipcMessageHandler()
{
    return { kIpcMessageHandler, [this](std::string const& label, std::string const& pageUrl, std::string message) {
        auto* webView = findWebView(label);
        if (!webView)
            return;
        bridge::WebViewIdentity const identity { webView->windowLabel(), webView->label() };
        m_bridge.handleMessage(identity, pageUrl, message, [this, label](std::string script) {
            if (auto* target = findWebView(label))
                target->evaluateScript(std::move(script));
        });
    } };
}

}
