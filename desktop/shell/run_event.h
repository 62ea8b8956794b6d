#pragma once

#include <functional>
#include <variant>

namespace quorvel::shell {

// The application was launched again while it runs: the desktop's counterpart of clicking the
// icon of a running application. `hasVisibleWindows` says whether any of its windows is shown
// and not minimised.
struct ReopenRunEvent {
    bool hasVisibleWindows = false;
};

// What the shell tells about the running application's own life. Raised on the main thread.
using RunEvent = std::variant<ReopenRunEvent>;

using RunEventHandler = std::function<void(RunEvent const&)>;

}
