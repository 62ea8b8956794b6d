#pragma once

#include "application_context.h"
#include "bridge/command_handler.h"
#include "bridge/page_bridge.h"
#include "invoke_key.h"
#include "shell/platform.h"
#include "shell/web_view.h"

#include <memory>
#include <string>
#include <vector>

namespace quorvel::shell {

// The running application: the context, the platform and the windows made from the record.
class Application {
public:
    Application(Platform&, ApplicationContext, InvokeKey, std::vector<std::shared_ptr<bridge::Plugin>> plugins = {},
        std::shared_ptr<bridge::CommandHandler> commandHandler = {});
    ~Application();

    Application(Application const&) = delete;
    Application& operator=(Application const&) = delete;

    ApplicationContext const& context() const { return m_context; }
    Platform& platform() { return m_platform; }

    // Creates every window of the record marked for creation, in order. Main thread.
    Result<void> createWindows();

    // Any thread: evaluates `script` in the web view labelled `webViewLabel` on the main thread,
    // in posting order. A label that names no web view drops the script.
    void evaluateScript(std::string webViewLabel, std::string script);

    // Main thread.
    WebView* findWebView(std::string const& label);

    // Destroys every window. Main thread.
    void closeAllWindows();

private:
    class Window;

    Result<void> createWindow(WindowDescription const&);
    void windowDestroyed(Window&);

    // The page bridge's part of a web view (application_bridge.cpp).
    std::vector<InitializationScript> initializationScripts(bridge::WebViewIdentity const&, WindowDescription const&) const;
    SchemeRegistration ipcScheme();
    ScriptMessageRegistration ipcMessageHandler();

    Platform& m_platform;
    ApplicationContext m_context;
    InvokeKey m_invokeKey;
    std::vector<std::shared_ptr<bridge::Plugin>> m_plugins;
    bridge::PageBridge m_bridge;
    std::vector<std::unique_ptr<Window>> m_windows;
};

}
