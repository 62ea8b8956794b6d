#pragma once

#include "platform/gtk/gtk_signals.h"
#include "platform/gtk/gtk_single_instance.h"
#include "shell/platform.h"

#include <deque>
#include <mutex>
#include <thread>

namespace quorvel::gtk {

// The GTK 3 event loop, displays and windows.
class GtkPlatform final : public shell::Platform {
public:
    GtkPlatform();
    ~GtkPlatform() override;

    shell::InstanceRole claimSingleInstance(std::string const& identifier, shell::ReopenHandler) override;
    shell::DisplayInfo primaryDisplay() override;
    Result<std::unique_ptr<shell::NativeWindow>> createWindow(shell::NativeWindowSpec const&, shell::NativeWebViewSpec,
        shell::WindowClient&, shell::WebViewClient&) override;
    int runEventLoop() override;
    void quit(int exitCode) override;
    void postToMainThread(std::move_only_function<void()> work) override;
    bool runIfNothingPosted(std::move_only_function<void()>& work) override;
    bool isMainThread() const override;
    std::string applicationName() const override;
    void installApplicationMenu(bridge::Menu menu) override;
    std::vector<bridge::MonitorGeometry> monitors() override;
    std::optional<bridge::PhysicalPosition> cursorPosition() override;

private:
    static int drainPosted(void* self);

    std::thread::id m_mainThread;
    GtkSingleInstance m_instance;
    // The system's requests to end the process end it as Quit does.
    TerminationSignals m_terminationSignals { [this] { quit(0); } };
    std::shared_ptr<bridge::Menu const> m_menu;
    int m_exitCode = 0;
    bool m_quitRequested = false;
    bool m_running = false;

    // Posted work runs from one idle source at one priority, so it keeps posting order.
    std::mutex m_postedLock;
    std::deque<std::move_only_function<void()>> m_posted;
    bool m_drainScheduled = false;
    // Drains running: their batches may still hold work that has not run. More than one when
    // posted work runs a nested event loop.
    int m_drainsRunning = 0;
};

}
