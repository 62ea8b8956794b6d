/*
 * Passes window events, run events and menu activations on to registered listeners, and gathers
 * their answers on closing a window or ending the application. A close or exit request first puts
 * the question to the listeners, then sends the matching event, and returns the combined decision.
 * Delivery walks a copy of the list concerned, so a listener may change that list during its call
 * without breaking the loop, and the copied shared pointers keep listeners alive meanwhile.
 */
#include "shell/event_hub.h"

#include <algorithm>

namespace quorvel::shell {

void EventHub::addListener(std::shared_ptr<WindowEventListener> listener)
{
    if (listener)
        m_listeners.push_back(std::move(listener));
}

void EventHub::removeListener(WindowEventListener const* listener)
{
    std::erase_if(m_listeners, [&](auto const& entry) { return entry.get() == listener; });
}

std::vector<std::shared_ptr<WindowEventListener>> EventHub::snapshot() const
{
    return m_listeners;
}

void EventHub::deliver(WindowEvent const& event)
{
    for (auto const& listener : snapshot()) {
        // The copy still holds listeners that were removed earlier in this round, so each is
        // looked up in the live list just before its call. With A, B and C registered, if A
        // removes B, B is skipped and C is still told.
        bool const stillListening = std::ranges::find(m_listeners, listener) != m_listeners.end();
        if (stillListening)
            listener->windowEvent(event);
    }
}

CloseDecision EventHub::requestClose(std::string const& windowLabel)
{
    // Every listener is asked, also after one has held the close back: each may need to know
    // that a close was requested before the event itself arrives.
    CloseDecision decision = CloseDecision::Close;
    for (auto const& listener : snapshot()) {
        if (listener->closeRequested(windowLabel) == CloseDecision::Keep)
            decision = CloseDecision::Keep;
    }
    // Takes a fresh copy of the list, so a listener added while the question went round also gets
    // the event, whatever the decision.
    deliver({ .windowLabel = windowLabel, .data = bridge::CloseRequested {} });
    return decision;
}

void EventHub::addRunEventListener(std::shared_ptr<RunEventListener> listener)
{
    if (listener)
        m_runListeners.push_back(std::move(listener));
}

void EventHub::deliverRunEvent(RunEvent const& event)
{
    auto const listeners = m_runListeners;
    for (auto const& listener : listeners)
        listener->runEvent(event);
}

ExitDecision EventHub::requestExit(std::optional<int> exitCode)
{
    auto const listeners = m_runListeners;
    ExitDecision decision = ExitDecision::Exit;
    for (auto const& listener : listeners) {
        if (listener->exitRequested(exitCode) == ExitDecision::Keep)
            decision = ExitDecision::Keep;
    }
    deliverRunEvent(bridge::ExitRequested { exitCode });
    return decision;
}

void EventHub::addMenuItemListener(MenuItemListener listener)
{
    if (listener)
        m_menuItemListeners.push_back(std::move(listener));
}

void EventHub::menuItemActivated(MenuItemActivation const& activation)
{
    auto const listeners = m_menuItemListeners;
    for (auto const& listener : listeners)
        listener(activation);
}

}
