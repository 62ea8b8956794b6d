/*
 * Gives plugins a single object for reaching the shell, from the main thread or from another.
 * Window, listener and screen calls go directly to the registry, the event hub or the screen and
 * assert the main thread. Calls that carry a label and an action or a script are posted there
 * instead, and find their target when they run. Events for pages go through a replaceable sink,
 * shared between threads under a mutex. Shutdown ends the workers, then posting, then the sink.
 */
#include "shell/shell_host.h"

#include "shell/window.h"

#include <cassert>

namespace quorvel::shell {

ShellHost::ShellHost(MainThreadPoster poster, MainThreadCheck isMainThread, WindowRegistry& windows, EventHub& events,
    Screen& screen, std::size_t workerThreads)
    : m_poster(std::move(poster))
    , m_isMainThread(std::move(isMainThread))
    , m_windows(windows)
    , m_events(events)
    , m_screen(screen)
    , m_workers(workerThreads)
{
}

ShellHost::~ShellHost()
{
    // Runs while all members still exist, so the workers are joined before the poster and the sink
    // are destroyed.
    stop();
}

void ShellHost::stop()
{
    // Workers first: a task that is still running may answer, and its answer must still find
    // the poster open (it is queued and never run, as the event loop has ended).
    m_workers.stop();
    m_poster.close();
    // The sink goes last, so a task finishing during the join above can still emit; the lock is
    // needed because sink() may be copying the pointer on another thread.
    std::lock_guard lock(m_sinkLock);
    m_sink.reset();
}

void ShellHost::postToMainThread(MainThreadPoster::Work work)
{
    m_poster.post(std::move(work));
}

void ShellHost::runOnWorker(std::move_only_function<void()> task)
{
    m_workers.submit(std::move(task));
}

bool ShellHost::isMainThread() const
{
    return m_isMainThread();
}

std::vector<std::string> ShellHost::windowLabels() const
{
    assert(isMainThread());
    return m_windows.windowLabels();
}

std::vector<bridge::WebViewIdentity> ShellHost::webViews() const
{
    assert(isMainThread());
    return m_windows.webViews();
}

bridge::HostWindow* ShellHost::findWindow(std::string_view label)
{
    assert(isMainThread());
    return m_windows.findWindow(label);
}

bridge::HostWebView* ShellHost::findWebView(std::string_view label)
{
    assert(isMainThread());
    return m_windows.findWebView(label);
}

// The label is resolved when the task runs, not when it is posted, so a window closed in between
// is not reached through a stale pointer. The action runs even if the lookup gives null, and must
// check for it.
void ShellHost::withWebView(std::string label, std::move_only_function<void(bridge::HostWebView*)> action)
{
    // The registry outlives every posted task that runs: posting closes before it goes.
    m_poster.post([&windows = m_windows, label = std::move(label), action = std::move(action)]() mutable {
        action(windows.findWebView(label));
    });
}

void ShellHost::withWindow(std::string label, std::move_only_function<void(bridge::HostWindow*)> action)
{
    m_poster.post([&windows = m_windows, label = std::move(label), action = std::move(action)]() mutable {
        action(windows.findWindow(label));
    });
}

void ShellHost::evaluateScript(std::string webViewLabel, std::string script)
{
    m_poster.post([&windows = m_windows, label = std::move(webViewLabel), script = std::move(script)]() mutable {
        // Unlike withWebView, a label that finds nothing drops the script silently.
        if (auto* webView = windows.findWebView(label))
            webView->evaluateScript(std::move(script));
    });
}

void ShellHost::addWindowEventListener(std::shared_ptr<bridge::WindowEventListener> listener)
{
    assert(isMainThread());
    m_events.addListener(std::move(listener));
}

void ShellHost::removeWindowEventListener(bridge::WindowEventListener const* listener)
{
    assert(isMainThread());
    m_events.removeListener(listener);
}

// These two members have no lock, so they must be set before another thread can ask for the name.
void ShellHost::setMenuSource(std::function<std::string()> applicationName, DefaultMenuFactory defaultMenu)
{
    m_applicationName = std::move(applicationName);
    m_defaultMenu = std::move(defaultMenu);
}

std::string ShellHost::applicationName() const
{
    return m_applicationName ? m_applicationName() : std::string();
}

bridge::Menu ShellHost::defaultMenu()
{
    assert(isMainThread());
    // Without a factory the caller gets a menu with no submenus.
    return m_defaultMenu ? m_defaultMenu() : bridge::Menu {};
}

void ShellHost::addMenuItemListener(std::function<void(bridge::MenuItemActivation const&)> listener)
{
    assert(isMainThread());
    m_events.addMenuItemListener(std::move(listener));
}

void ShellHost::addRunEventListener(std::shared_ptr<bridge::RunEventListener> listener)
{
    assert(isMainThread());
    m_events.addRunEventListener(std::move(listener));
}

void ShellHost::setEventSink(std::shared_ptr<bridge::EventSink> sink)
{
    std::lock_guard lock(m_sinkLock);
    m_sink = std::move(sink);
}

// Hands out a counted copy, so callers use the sink after the lock is released: it stays alive
// through the call even if it is replaced meanwhile, and a sink that calls back into the host does
// not deadlock on the mutex.
std::shared_ptr<bridge::EventSink> ShellHost::sink() const
{
    std::lock_guard lock(m_sinkLock);
    return m_sink;
}

void ShellHost::emitEvent(bridge::Event event)
{
    // With no sink, before one is set or after stop(), the event is dropped.
    if (auto const target = sink())
        target->emit(event);
}

Result<std::uint32_t> ShellHost::listenToEvent(bridge::WebViewIdentity const& webView, std::string const& event,
    bridge::EventTarget target, std::uint32_t handler)
{
    auto const events = sink();
    // Listening reports the missing sink as an error, since the caller expects an identifier back;
    // emitting and unlistening just do nothing.
    if (!events)
        return fail("page listeners are not available");
    return events->listen(webView, event, std::move(target), handler);
}

void ShellHost::unlistenFromEvent(std::string const& webViewLabel, std::string const& event, std::uint32_t id)
{
    if (auto const events = sink())
        events->unlisten(webViewLabel, event, id);
}

std::vector<bridge::MonitorGeometry> ShellHost::monitors() const
{
    assert(isMainThread());
    return m_screen.monitors();
}

std::optional<bridge::PhysicalPosition> ShellHost::cursorPosition() const
{
    assert(isMainThread());
    return m_screen.cursorPosition();
}

}
