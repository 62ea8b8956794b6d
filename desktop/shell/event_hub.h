#pragma once

#include "bridge/plugin_host.h"
#include "bridge/run_event.h"
#include "bridge/window_event.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::shell {

using bridge::CloseDecision;
using bridge::ExitDecision;
using bridge::RunEvent;
using bridge::RunEventListener;
using bridge::MenuItemActivation;
using bridge::WindowEvent;
using bridge::WindowEventListener;

// Where the backend's window signals become window events: one listener list for every window,
// the close decision, and custom menu items' activations. Main thread.
class EventHub {
public:
    using MenuItemListener = std::function<void(MenuItemActivation const&)>;

    void addListener(std::shared_ptr<WindowEventListener>);
    // A listener removed while an event is being delivered is not told of it any more.
    void removeListener(WindowEventListener const*);

    // Hands `event` to every listener, in the order they were added.
    void deliver(WindowEvent const&);

    // A close request for `windowLabel`: asks every listener, delivers CloseRequested, and says
    // whether the window may close (Close unless some listener answered Keep).
    CloseDecision requestClose(std::string const& windowLabel);

    void addRunEventListener(std::shared_ptr<RunEventListener>);
    void deliverRunEvent(RunEvent const&);
    // An exit request: asks every run event listener, delivers ExitRequested, and says whether
    // the application may end (Exit unless some listener answered Keep).
    ExitDecision requestExit(std::optional<int> exitCode);

    void addMenuItemListener(MenuItemListener);
    void menuItemActivated(MenuItemActivation const&);

private:
    // Copies, so that a listener may add or remove listeners while it is told.
    std::vector<std::shared_ptr<WindowEventListener>> snapshot() const;

    std::vector<std::shared_ptr<WindowEventListener>> m_listeners;
    std::vector<std::shared_ptr<RunEventListener>> m_runListeners;
    std::vector<MenuItemListener> m_menuItemListeners;
};

}
