/*
 * Sends messages to GLib's log, copied first because "%s" needs a terminated string.
 */
#include "core/log.h"

#include <glib.h>

#include <string>

namespace quorvel {

void logDebug(std::string_view message)
{
    std::string const text(message);
    g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "%s", text.c_str());
}

}
