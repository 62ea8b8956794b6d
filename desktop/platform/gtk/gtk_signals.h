#pragma once

#include <functional>

namespace quorvel::gtk {

// Turns SIGTERM, SIGINT and SIGHUP (the system, a terminal or the ending session asking the
// process to end) into one call of `terminate` from the main loop, instead of the default
// action that would kill the process on the spot. Owns the sources; they go with it.
class TerminationSignals {
public:
    explicit TerminationSignals(std::function<void()> terminate);
    ~TerminationSignals();

    TerminationSignals(TerminationSignals const&) = delete;
    TerminationSignals& operator=(TerminationSignals const&) = delete;

private:
    static int onSignal(void* self);

    std::function<void()> m_terminate;
    unsigned m_sources[3] {};
};

}
