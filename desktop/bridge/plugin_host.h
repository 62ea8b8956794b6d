#pragma once

#include "bridge/event.h"
#include "bridge/menu/menu.h"
#include "bridge/run_event.h"
#include "bridge/web_view_identity.h"
#include "bridge/window_event.h"
#include "bridge/window_state.h"
#include "core/main_thread_poster.h"
#include "core/window_description.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::bridge {

// A web view as plugins see it. Main thread only; the pointer a lookup returns is valid until
// control returns to the event loop.
class HostWebView {
public:
    virtual ~HostWebView() = default;

    virtual WebViewIdentity const& identity() const = 0;
    // Runs `script` in the main frame of the current page; before the first page has committed
    // it waits for that commit. Nothing is awaited.
    virtual void evaluateScript(std::string script) = 0;
    // The main frame's address as recorded when its page committed; empty before the first commit.
    virtual std::string const& committedUrl() const = 0;
    // Where the web view sits in its window and at what scale, as the toolkit reports it now;
    // fails when there is no native web view (or the host has no screen).
    virtual Result<WebViewState> state() const { return fail("the web view's state is not available"); }
};

// A window as plugins see it. Main thread only, like HostWebView.
class HostWindow {
public:
    virtual ~HostWindow() = default;

    virtual std::string const& label() const = 0;
    virtual std::vector<std::string> webViewLabels() const = 0;
    // As the close button does: the listeners decide, then the window is destroyed unless one
    // held the close back.
    virtual void requestClose() = 0;
    // Destroys the window now, without asking anyone.
    virtual void destroy() = 0;
    // Shows `menu` as the window's menu from now on, in place of the one it had; its custom
    // items' activations reach the menu item listeners with this window's label.
    virtual Result<void> setMenu(std::shared_ptr<Menu const>) { return fail("this window cannot show a menu"); }
    // Pops `menu` up over the window's web view at `position` (logical pixels from its top-left
    // corner) or at the pointer.
    virtual Result<void> popUpMenu(std::shared_ptr<Menu const>, std::optional<LogicalPosition>) { return fail("this window cannot show a menu"); }
    // The window's geometry and state as the toolkit reports it now; fails when there is no
    // native window (or the host has no screen).
    virtual Result<WindowState> state() const { return fail("the window's state is not available"); }
    // Maximizes the window, or restores it when it is maximized; nothing happens to a window that
    // is not resizable or not maximizable.
    virtual void toggleMaximize() { }
    // Does what choosing the predefined `item` in the window's own menu does: Quit ends the
    // application, About shows the About window, Minimize acts on this window, and so on.
    virtual Result<void> performMenuItem(PredefinedMenuItem const&) { return fail("this window cannot act on menu items"); }
};

// A custom menu item was chosen in the window labelled `windowLabel`.
struct MenuItemActivation {
    std::string itemId;
    std::string windowLabel;
};

// What the shell offers plugins. Given to a plugin when it is registered; it outlives every call
// into the plugin, and every task the plugin posted or ran on a worker.
//
// Threads: calls marked "any thread" may be made from a worker or from the main thread; the rest
// only on the main thread. At shutdown the workers are stopped and joined first, then posting is
// closed; a post or a worker task after that is dropped without running.
class PluginHost {
public:
    virtual ~PluginHost() = default;

    // Any thread. Runs `work` on the main thread, after everything posted before it.
    virtual void postToMainThread(MainThreadPoster::Work work) = 0;
    // Any thread. The same target as postToMainThread, as a value that can be kept.
    virtual MainThreadPoster mainThreadPoster() const = 0;
    // Any thread. Runs `task` on one of the few worker threads; for work that may block.
    virtual void runOnWorker(std::move_only_function<void()> task) = 0;
    virtual bool isMainThread() const = 0;

    // Windows and web views by label. Main thread; nothing when no such window or web view exists.
    virtual std::vector<std::string> windowLabels() const = 0;
    virtual std::vector<WebViewIdentity> webViews() const = 0;
    virtual HostWindow* findWindow(std::string_view label) = 0;
    virtual HostWebView* findWebView(std::string_view label) = 0;

    // Any thread. Runs `action` on the main thread with the web view or window labelled
    // `label`, or with nullptr when there is none by then, so that the caller can still answer.
    virtual void withWebView(std::string label, std::move_only_function<void(HostWebView*)> action) = 0;
    virtual void withWindow(std::string label, std::move_only_function<void(HostWindow*)> action) = 0;

    // Any thread. Evaluates `script` in the web view labelled `webViewLabel` on the main thread,
    // in posting order; dropped when no such web view exists by then.
    virtual void evaluateScript(std::string webViewLabel, std::string script) = 0;

    // Main thread. Every window event of every window reaches `listener` until it is removed;
    // listeners are told in the order they were added.
    virtual void addWindowEventListener(std::shared_ptr<WindowEventListener> listener) = 0;
    virtual void removeWindowEventListener(WindowEventListener const* listener) = 0;

    // The running application's name as the system shows it ("Quorvel"); empty when it has none.
    virtual std::string applicationName() const { return {}; }
    // Main thread. A new copy of the application's default menu, with fresh identifiers.
    virtual Menu defaultMenu() { return {}; }
    // Main thread. The application's run events (ready, exit requested, exit, reopen) reach
    // `listener` from now on, in the order listeners were added.
    virtual void addRunEventListener(std::shared_ptr<RunEventListener> listener) = 0;

    // Main thread. Custom menu items' activations reach `listener`.
    virtual void addMenuItemListener(std::function<void(MenuItemActivation const&)> listener) = 0;

    // Main thread, once: where emitEvent() delivers (the event plugin installs it).
    virtual void setEventSink(std::shared_ptr<EventSink> sink) = 0;
    // Any thread. Hands `event` to the event sink; nothing happens when there is none.
    virtual void emitEvent(Event event) = 0;
    // Any thread. Records and removes page listeners through the event sink (EventSink::listen,
    // unlisten); without a sink, listening fails and unlistening does nothing.
    virtual Result<std::uint32_t> listenToEvent(WebViewIdentity const&, std::string const& /* event */, EventTarget,
        std::uint32_t /* handler */)
    {
        return fail("page listeners are not available");
    }
    virtual void unlistenFromEvent(std::string const& /* webViewLabel */, std::string const& /* event */, std::uint32_t /* id */) { }

    // Main thread. The displays as the platform reports them, in its order; none when it has no
    // screen.
    virtual std::vector<MonitorGeometry> monitors() const { return {}; }
    // Main thread. Where the pointer is on the screen, in physical pixels; nothing when the
    // platform cannot tell.
    virtual std::optional<PhysicalPosition> cursorPosition() const { return std::nullopt; }
};

}
