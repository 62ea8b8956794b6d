#include "shell/application.h"

#include <cassert>

namespace quorvel::shell {

void Application::raiseRunEvent(RunEvent const& event)
{
    assert(m_platform.isMainThread());
    for (auto const& handler : m_runEventHandlers)
        handler(event);
}

bool Application::reopenRequested(bool hasVisibleWindows)
{
    raiseRunEvent(ReopenRunEvent { .hasVisibleWindows = hasVisibleWindows });
    // As with a click on a running application's icon: visible windows come to the front, and a
    // minimised only window stays minimised until the user restores it.
    return hasVisibleWindows;
}

}
