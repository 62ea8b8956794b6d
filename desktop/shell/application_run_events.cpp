#include "shell/application.h"

#include <cassert>

namespace quorvel::shell {

void Application::raiseReady()
{
    assert(m_platform.isMainThread());
    m_events.deliverRunEvent(bridge::Ready {});
}

void Application::raiseExit()
{
    assert(m_platform.isMainThread());
    m_events.deliverRunEvent(bridge::Exit {});
}

void Application::requestExit(std::optional<int> exitCode)
{
    assert(m_platform.isMainThread());
    if (m_events.requestExit(exitCode) == ExitDecision::Exit)
        m_platform.quit(exitCode.value_or(0));
}

bool Application::reopenRequested(bool hasVisibleWindows)
{
    assert(m_platform.isMainThread());
    m_events.deliverRunEvent(bridge::Reopen { .hasVisibleWindows = hasVisibleWindows });
    // As with a click on a running application's icon: visible windows come to the front, and a
    // minimised only window stays minimised until the user restores it.
    return hasVisibleWindows;
}

}
