#pragma once

#include "bridge/command_handler.h"
#include "bridge/ipc/channel.h"
#include "bridge/ipc/page_bridge.h"
#include "bridge/ipc/pending_channel_store.h"
#include "core/invoke_key.h"
#include "shell/application_context.h"
#include "shell/navigation.h"
#include "shell/platform.h"
#include "shell/web_view.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::shell {

// The running application: the context, the platform and the windows made from the record.
class Application {
public:
    // Receives the drag events of a window, on the main thread.
    using DragListener = std::function<void(std::string const& windowLabel, DragEvent const&)>;

    Application(Platform&, ApplicationContext, InvokeKey, std::vector<std::shared_ptr<bridge::Plugin>> plugins = {},
        std::shared_ptr<bridge::CommandHandler> commandHandler = {});
    ~Application();

    Application(Application const&) = delete;
    Application& operator=(Application const&) = delete;

    ApplicationContext const& context() const { return m_context; }
    Platform& platform() { return m_platform; }

    // Builds the default menu from the package information and makes it the application menu.
    // Main thread, before the windows are created.
    void installDefaultMenu();
    // Windows created from now on use the engine's simulated capture devices. Test builds only.
    void useMockCaptureDevices() { m_mockCaptureDevices = true; }

    // The application's own navigation and page-load hooks, asked before the plugins'. Main
    // thread, before the windows are created.
    void setNavigationHook(NavigationHook hook) { m_navigationHook = std::move(hook); }
    void setPageLoadHook(PageLoadHook hook) { m_pageLoadHook = std::move(hook); }

    // Creates every window of the record marked for creation, in order. Main thread.
    Result<void> createWindows();

    // Any thread: evaluates `script` in the web view labelled `webViewLabel` on the main thread,
    // in posting order. A label that names no web view drops the script.
    void evaluateScript(std::string webViewLabel, std::string script);

    // Main thread.
    WebView* findWebView(std::string const& label);

    // Any thread: what a command needs to read a channel argument of the invoking page.
    bridge::ChannelContext channelContext();

    // Destroys every window. Main thread.
    void closeAllWindows();

    // Any thread: hands a window's drag event to the drag listeners on the main thread, in
    // posting order.
    void postDragEvent(std::string windowLabel, DragEvent);

    // Main thread. The window event system listens here.
    void addDragListener(DragListener listener) { m_dragListeners.push_back(std::move(listener)); }

private:
    class Window;

    Result<void> createWindow(WindowDescription const&);
    void installHandlers(WebView&, WindowDescription const&);
    void windowDestroyed(Window&);
    WebView* findWebViewLocked(std::string const& label);

    // The composite navigation and page-load handlers of every web view.
    NavigationDecision navigationDecision(WebViewIdentity const&, std::string const& url);
    void pageLoaded(WebViewIdentity const&, PageLoadEvent, std::string const& url);

    // The page bridge's part of a web view (application_bridge.cpp).
    std::vector<InitializationScript> initializationScripts(bridge::WebViewIdentity const&, WindowDescription const&) const;
    SchemeRegistration ipcScheme();
    ScriptMessageRegistration ipcMessageHandler();

    Platform& m_platform;
    ApplicationContext m_context;
    bool m_mockCaptureDevices = false;
    NavigationHook m_navigationHook;
    PageLoadHook m_pageLoadHook;
    std::vector<DragListener> m_dragListeners;
    InvokeKey m_invokeKey;
    // The process's channel payloads waiting for their pages; created before the plugin table,
    // which holds the channel plugin that serves them.
    std::shared_ptr<bridge::PendingChannelStore> m_channelStore;

    // Taken in this order when both are needed: the web view table, then the plugin table.
    std::mutex m_webViewsLock;
    std::mutex m_pluginsLock;
    PluginList m_plugins;
    bridge::PageBridge m_bridge;
    std::vector<std::unique_ptr<Window>> m_windows;
};

}
