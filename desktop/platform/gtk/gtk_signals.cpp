#include "platform/gtk/gtk_signals.h"

#include <csignal>
#include <glib-unix.h>

namespace quorvel::gtk {

TerminationSignals::TerminationSignals(std::function<void()> terminate)
    : m_terminate(std::move(terminate))
{
    // GLib's handler only notes the signal; the main loop then calls onSignal like any other
    // source, so ending runs on the main thread with no async-signal-safety concerns.
    int const numbers[] = { SIGTERM, SIGINT, SIGHUP };
    for (std::size_t index = 0; index < std::size(numbers); ++index)
        m_sources[index] = g_unix_signal_add(numbers[index], onSignal, this);
}

TerminationSignals::~TerminationSignals()
{
    for (unsigned source : m_sources) {
        if (source)
            g_source_remove(source);
    }
}

int TerminationSignals::onSignal(void* self)
{
    static_cast<TerminationSignals*>(self)->m_terminate();
    return G_SOURCE_CONTINUE;
}

}
