#pragma once

#include "bridge/plugin_host.h"
#include "core/main_thread_poster.h"
#include "core/worker_pool.h"
#include "shell/event_hub.h"
#include "shell/platform.h"
#include "shell/window_registry.h"

#include <functional>
#include <memory>
#include <mutex>

namespace quorvel::shell {

// The shell's side of the plugin host interface: the window registry and the event hub on the
// main thread, the poster and the worker pool for everything else. Owned by the application,
// which stops it (workers joined, posting closed, the event sink released) before the windows
// and the platform go.
class ShellHost final : public bridge::PluginHost {
public:
    using MainThreadCheck = std::function<bool()>;

    ShellHost(MainThreadPoster, MainThreadCheck, WindowRegistry&, EventHub&, Screen&,
        std::size_t workerThreads = WorkerPool::kDefaultThreads);
    ~ShellHost() override;

    // Main thread. Joins the workers (a running task finishes, queued ones are dropped), then
    // closes posting: from here on a post or a task is dropped without running.
    void stop();

    void postToMainThread(MainThreadPoster::Work work) override;
    MainThreadPoster mainThreadPoster() const override { return m_poster; }
    void runOnWorker(std::move_only_function<void()> task) override;
    bool isMainThread() const override;

    std::vector<std::string> windowLabels() const override;
    std::vector<bridge::WebViewIdentity> webViews() const override;
    bridge::HostWindow* findWindow(std::string_view label) override;
    bridge::HostWebView* findWebView(std::string_view label) override;
    void withWebView(std::string label, std::move_only_function<void(bridge::HostWebView*)> action) override;
    void withWindow(std::string label, std::move_only_function<void(bridge::HostWindow*)> action) override;
    void evaluateScript(std::string webViewLabel, std::string script) override;

    void addWindowEventListener(std::shared_ptr<bridge::WindowEventListener> listener) override;
    void removeWindowEventListener(bridge::WindowEventListener const* listener) override;
    std::string applicationName() const override;
    bridge::Menu defaultMenu() override;
    void addRunEventListener(std::shared_ptr<bridge::RunEventListener> listener) override;
    void addMenuItemListener(std::function<void(bridge::MenuItemActivation const&)> listener) override;

    // Main thread, before plugins are set up: where the application's name and default menu
    // come from.
    using DefaultMenuFactory = std::function<bridge::Menu()>;
    void setMenuSource(std::function<std::string()> applicationName, DefaultMenuFactory);

    void setEventSink(std::shared_ptr<bridge::EventSink> sink) override;
    void emitEvent(bridge::Event event) override;
    Result<std::uint32_t> listenToEvent(bridge::WebViewIdentity const&, std::string const& event, bridge::EventTarget,
        std::uint32_t handler) override;
    void unlistenFromEvent(std::string const& webViewLabel, std::string const& event, std::uint32_t id) override;

    std::vector<bridge::MonitorGeometry> monitors() const override;
    std::optional<bridge::PhysicalPosition> cursorPosition() const override;

private:
    std::shared_ptr<bridge::EventSink> sink() const;

    MainThreadPoster m_poster;
    MainThreadCheck m_isMainThread;
    WindowRegistry& m_windows;
    EventHub& m_events;
    Screen& m_screen;
    WorkerPool m_workers;
    std::function<std::string()> m_applicationName;
    DefaultMenuFactory m_defaultMenu;
    mutable std::mutex m_sinkLock;
    std::shared_ptr<bridge::EventSink> m_sink;
};

}
