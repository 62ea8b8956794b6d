#pragma once

#include "bridge/ipc/channel_fetch.h"
#include "bridge/ipc/page_bridge.h"
#include "bridge/plugin.h"
#include "core/invoke_key.h"
#include "core/main_thread_poster.h"
#include "shell/application_context.h"
#include "shell/event_hub.h"
#include "shell/navigation.h"
#include "shell/platform.h"
#include "shell/shell_host.h"
#include "shell/web_view.h"
#include "shell/window_registry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::shell {

class Window;

// The running application: the context, the platform, the windows made from the record, and the
// plugins with the host they reach the shell through. The windows live in the registry, their
// events go through the hub, and the page bridge routes invocations to the plugins' command
// tables and the application's own.
class Application {
public:
    // Sets up the application's own commands, like a plugin's.
    using ApplicationCommands = std::function<void(bridge::PluginSetup&)>;

    Application(Platform&, ApplicationContext, InvokeKey, std::vector<std::shared_ptr<bridge::Plugin>> plugins = {},
        ApplicationCommands applicationCommands = {});
    ~Application();

    Application(Application const&) = delete;
    Application& operator=(Application const&) = delete;

    ApplicationContext const& context() const { return m_context; }
    Platform& platform() { return m_platform; }
    bridge::PluginHost& host() { return m_host; }
    EventHub& events() { return m_events; }
    WindowRegistry& windows() { return m_windows; }
    // The channel payloads waiting for their pages to fetch them. Not reachable from any page;
    // builds that watch the store read its counts through it.
    bridge::PendingChannelStore const& pendingChannels() const { return m_channels->store(); }

    // Sets up every plugin in registration order, then the application's own commands, and
    // checks every registered plugin command against the permission catalogue. Main thread,
    // once, before the windows are created; fails when a plugin registers a command the
    // catalogue does not know.
    Result<void> setUpPlugins();

    // Builds the default menu from the package information and makes it the application menu.
    // Main thread, before the windows are created.
    void installDefaultMenu();
    // Windows created from now on use the engine's simulated capture devices. Test builds only.
    void useMockCaptureDevices() { m_mockCaptureDevices = true; }
    // Windows created from now on give up on a load and retry a failed one on `timing`. Test
    // builds only (ApplicationBuilder::loadRecoveryTiming).
    void setLoadRecoveryTiming(RecoveryTiming timing) { m_loadRecoveryTiming = timing; }
    // Pages of windows created from now on run `script` before the bridge's scripts. Test builds
    // only (ApplicationBuilder::pageScriptBeforeBridge).
    void setPageScriptBeforeBridge(std::string script) { m_scriptBeforeBridge = std::move(script); }

    // What the web views' context menus hand addresses to; absent, they offer nothing to open
    // in the desktop's default handler. Main thread, before the windows are created.
    void openInBrowserWith(DesktopOpener opener) { m_desktopOpener = std::move(opener); }

    // The application's own navigation and page-load hooks, asked before the plugins'. Main
    // thread, before the windows are created.
    void setNavigationHook(NavigationHook hook) { m_navigationHook = std::move(hook); }
    void setPageLoadHook(PageLoadHook hook) { m_pageLoadHook = std::move(hook); }

    // Creates every window of the record marked for creation, in order. Main thread.
    Result<void> createWindows();

    // Run events (bridge/run_event.h) reach the listeners plugins added through the host, in the
    // order they were added (application_run_events.cpp). Main thread.
    //
    // Ready once the windows exist and before the loop runs; Exit once the loop has ended, however
    // it ended.
    void raiseReady();
    void raiseExit();
    // Asks the run event listeners, then ends the event loop with `exitCode` (0 when absent)
    // unless one of them held the exit back. Closing the last window asks this.
    void requestExit(std::optional<int> exitCode);
    // The platform's reopen request: raises the reopen run event and answers whether the visible
    // windows come to the front.
    bool reopenRequested(bool hasVisibleWindows);

    // Any thread: evaluates `script` in the web view labelled `webViewLabel` on the main thread,
    // in posting order. A label that names no web view drops the script.
    void evaluateScript(std::string webViewLabel, std::string script);

    // Main thread.
    WebView* findWebView(std::string const& label);

    // Main thread, once the event loop has ended: joins the workers, closes posting and destroys
    // every window without telling anyone. Nothing posts into the platform afterwards.
    void shutdown();

private:
    class Setup;

    Result<void> createWindow(WindowDescription const&);
    void installHandlers(WebView&, WindowDescription const&);
    void windowDestroyed(Window&);
    void forwardDragEvent(WebViewIdentity const& webView, DragEvent const&);
    void openWithDesktop(std::string const& address);

    NavigationDecision navigationDecision(WebViewIdentity const&, std::string const& url);
    void pageLoaded(WebViewIdentity const&, PageLoadEvent, std::string const& url);
    void webProcessTerminated(WebViewIdentity const&);

    // The page bridge's part of a web view (application_bridge.cpp).
    std::vector<InitializationScript> initializationScripts(bridge::WebViewIdentity const&, WindowDescription const&) const;
    SchemeRegistration ipcScheme(std::weak_ptr<WebView>);
    ScriptMessageRegistration ipcMessageHandler(std::weak_ptr<WebView>);

    Platform& m_platform;
    ApplicationContext m_context;
    InvokeKey m_invokeKey;
    MainThreadPoster m_poster;
    bool m_mockCaptureDevices = false;
    RecoveryTiming m_loadRecoveryTiming;
    std::string m_scriptBeforeBridge;
    bool m_shuttingDown = false;
    NavigationHook m_navigationHook;
    PageLoadHook m_pageLoadHook;
    DesktopOpener m_desktopOpener;

    WindowRegistry m_windows;
    EventHub m_events;
    ShellHost m_host;

    // The bridge's own channel plugin, first of the plugins.
    std::shared_ptr<bridge::ChannelPlugin> m_channels;
    PluginList m_plugins;
    ApplicationCommands m_applicationCommands;
    std::vector<std::string> m_pluginScripts;
    std::unique_ptr<bridge::PageBridge> m_bridge;
    // Windows whose native window is gone, kept until the backend has returned from its
    // destroy notification.
    std::vector<std::unique_ptr<Window>> m_retired;
};

}
