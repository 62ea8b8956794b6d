/*
 * Runs the GTK main loop for the shell and ties windows, quitting and cross-thread work to it. The
 * thread that constructs the platform counts as the main thread, and the window, menu and loop
 * calls assert that they run there. Work from other threads enters a locked queue, which an idle
 * callback on the main loop empties in batches. The single-instance claim and the menu should come
 * before the windows, because each window is given the current menu and joins the application as
 * it is created.
 */
#include "platform/gtk/gtk_platform.h"

#include "core/configuration.h"
#include "platform/gtk/callback_guard.h"
#include "platform/gtk/gtk_screen.h"
#include "platform/gtk/gtk_window.h"

#include <cassert>
#include <gtk/gtk.h>

namespace quorvel::gtk {

GtkPlatform::GtkPlatform()
    : m_mainThread(std::this_thread::get_id())
{
}

GtkPlatform::~GtkPlatform() = default;

shell::InstanceRole GtkPlatform::claimSingleInstance(std::string const& identifier, shell::ReopenHandler reopen)
{
    assert(isMainThread());
    return m_instance.claim(identifier, std::move(reopen));
}

shell::DisplayInfo GtkPlatform::primaryDisplay()
{
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    // With no monitor at all the caller still gets a usable size, with the work area equal to the
    // whole frame.
    if (!monitor)
        return { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1080 }, 1 };

    GdkRectangle geometry;
    GdkRectangle workArea;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &workArea);
    return {
        { double(geometry.x), double(geometry.y), double(geometry.width), double(geometry.height) },
        { double(workArea.x), double(workArea.y), double(workArea.width), double(workArea.height) },
        double(gdk_monitor_get_scale_factor(monitor)),
    };
}

Result<std::unique_ptr<shell::NativeWindow>> GtkPlatform::createWindow(shell::NativeWindowSpec const& windowSpec,
    shell::NativeWebViewSpec webViewSpec, shell::WindowClient& windowClient, shell::WebViewClient& webViewClient)
{
    assert(isMainThread());
    QUORVEL_TRY(auto window, GtkNativeWindow::create(windowSpec, std::move(webViewSpec), windowClient, webViewClient));
    // The quit callback captures this platform, so it must not be called once the platform is
    // destroyed.
    window->installMenu(m_menu, [this] { quit(0); });
    // Has no effect until the application is registered, which happens in claimSingleInstance.
    m_instance.addWindow(window->gtkWindow());
    return std::unique_ptr<shell::NativeWindow>(std::move(window));
}

int GtkPlatform::runEventLoop()
{
    assert(isMainThread());
    // A quit that came before the loop is honoured here: after quit(3), this returns 3 without
    // entering the loop. The flag is never reset, so a later call returns at once too.
    if (m_quitRequested)
        return m_exitCode;
    m_running = true;
    m_instance.run();
    m_running = false;
    return m_exitCode;
}

void GtkPlatform::quit(int exitCode)
{
    assert(isMainThread());
    // A later quit overwrites the code, so the last one made before the loop returns is the
    // result.
    m_exitCode = exitCode;
    m_quitRequested = true;
    if (m_running)
        m_instance.quit();
}

void GtkPlatform::postToMainThread(std::move_only_function<void()> work)
{
    std::lock_guard lock(m_postedLock);
    m_posted.push_back(std::move(work));
    // The pending idle source takes this item as well, because drainPosted swaps out the whole
    // queue under the same lock. Three posts before a drain add one source and run in posting
    // order.
    if (m_drainScheduled)
        return;
    m_drainScheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drainPosted, this, nullptr);
}

bool GtkPlatform::runIfNothingPosted(std::move_only_function<void()>& work)
{
    if (!isMainThread())
        return false;
    {
        std::lock_guard lock(m_postedLock);
        // Running now would overtake work that is still queued or sits in an unfinished batch. On
        // false the work has not been called and stays with the caller, who can post it instead.
        if (m_drainScheduled || m_drainsRunning > 0)
            return false;
    }
    // Called with the lock released, because the work may itself post and the mutex is not
    // recursive.
    guardCallback("work run on the main thread", [&] { work(); });
    return true;
}

int GtkPlatform::drainPosted(void* self)
{
    auto* platform = static_cast<GtkPlatform*>(self);
    std::deque<std::move_only_function<void()>> batch;
    {
        std::lock_guard lock(platform->m_postedLock);
        batch.swap(platform->m_posted);
        // Cleared before the batch runs, so that work posted meanwhile schedules a drain of its
        // own, which a nested event loop can run. The count rises under the same lock, leaving no
        // moment when taken but unrun work looks finished to runIfNothingPosted.
        platform->m_drainScheduled = false;
        ++platform->m_drainsRunning;
    }
    for (auto& work : batch)
        guardCallback("work posted to the main thread", [&] { work(); });
    std::lock_guard lock(platform->m_postedLock);
    --platform->m_drainsRunning;
    return G_SOURCE_REMOVE;
}

std::vector<bridge::MonitorGeometry> GtkPlatform::monitors()
{
    assert(isMainThread());
    return displayMonitors();
}

std::optional<bridge::PhysicalPosition> GtkPlatform::cursorPosition()
{
    assert(isMainThread());
    return pointerPosition();
}

bool GtkPlatform::isMainThread() const
{
    return std::this_thread::get_id() == m_mainThread;
}

std::string GtkPlatform::applicationName() const
{
    char const* name = g_get_application_name();
    return name ? name : "";
}

void GtkPlatform::installApplicationMenu(bridge::Menu menu)
{
    assert(isMainThread());
    // Replaces the pointer and touches no window: only windows created afterwards are handed the
    // new menu.
    m_menu = std::make_shared<bridge::Menu const>(std::move(menu));
}

}

namespace quorvel::shell {

Result<std::unique_ptr<Platform>> createPlatform()
{
    // The program name and the window class are the bundle identifier, the installed desktop
    // entry's name: desktops match running windows to their launcher by it (the X11 window
    // class, the Wayland application id).
    g_set_prgname(kBundleIdentifier);
    // The toolkit is not given the process arguments: nothing on the command line changes the
    // application.
    if (!gtk_init_check(nullptr, nullptr))
        return fail("cannot initialise GTK: no display could be opened");
    // GDK's default class is the program name with its first letter capitalised, so the exact
    // identifier is set here.
    gdk_set_program_class(kBundleIdentifier);
    g_set_application_name("Quorvel");
    return std::unique_ptr<Platform>(std::make_unique<gtk::GtkPlatform>());
}

}
