#pragma once

#include <string_view>

namespace quorvel {

// The log domain of the application's own messages: G_MESSAGES_DEBUG=quorvel (or "all") shows
// its debug messages.
inline constexpr char kLogDomain[] = "quorvel";

// Any thread. A message for someone looking into what the application did, not an error: GLib's
// debug level, hidden unless G_MESSAGES_DEBUG names the domain.
void logDebug(std::string_view message);

}
