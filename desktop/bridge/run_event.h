#pragma once

#include <optional>
#include <variant>

namespace quorvel::bridge {

// The application's life as plugins see it, on the main thread. Window events reach plugins
// through WindowEventListener (window_event.h); these are the rest.

// The windows are created and the event loop is about to run.
struct Ready {
    bool operator==(Ready const&) const = default;
};
// Something asked the application to end: the last window went (no exit code), or code asked
// for an exit with a code. Delivered after every listener was asked for its ExitDecision.
struct ExitRequested {
    std::optional<int> exitCode;
    bool operator==(ExitRequested const&) const = default;
};
// The event loop has ended; the process exits next. Also after a quit, which asks nobody.
struct Exit {
    bool operator==(Exit const&) const = default;
};
// The application was launched again while it runs: the desktop's counterpart of clicking the
// icon of a running application. `hasVisibleWindows` says whether any of its windows is shown and
// not minimised.
struct Reopen {
    bool hasVisibleWindows = false;
    bool operator==(Reopen const&) const = default;
};

using RunEvent = std::variant<Ready, ExitRequested, Exit, Reopen>;

// A listener's answer to an exit request: Keep holds the exit back and the application runs on.
enum class ExitDecision { Exit, Keep };

class RunEventListener {
public:
    virtual ~RunEventListener() = default;

    // Asked first when an exit is requested; the application ends only when every listener
    // answers Exit. The ExitRequested event follows in any case.
    virtual ExitDecision exitRequested(std::optional<int> /* exitCode */) { return ExitDecision::Exit; }

    virtual void runEvent(RunEvent const&) = 0;
};

}
