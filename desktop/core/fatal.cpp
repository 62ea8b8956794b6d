/*
 * Writes a failure report naming the calling thread to standard error and, for fatal(), ends the
 * process.
 */
#include "core/fatal.h"

#include <cstdio>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace quorvel {

void reportFatal(std::string_view message)
{
    char threadName[16] = {};
    pthread_getname_np(pthread_self(), threadName, sizeof threadName);
    std::string report = "quorvel: thread '" + std::string(threadName) + "' failed: " + std::string(message) + "\n";
    std::fputs(report.c_str(), stderr);
    std::fflush(stderr);
}

void fatal(std::string_view message)
{
    reportFatal(message);
    // _exit() runs no exit handlers or static destructors and flushes no streams.
    _exit(kFatalExitStatus);
}

}
