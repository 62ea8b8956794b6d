/*
 * Runs a callable on a new POSIX thread with a chosen stack size and blocks until it ends. Because
 * of that wait, the body may use the caller's locals by reference.
 */
#include "app/startup_thread.h"

#include <cstring>
#include <memory>
#include <pthread.h>
#include <string>

namespace quorvel {

namespace {

struct ThreadStart {
    std::string name;
    std::move_only_function<void()> body;
};

void* threadMain(void* argument)
{
    auto* start = static_cast<ThreadStart*>(argument);
    // Linux refuses a name over 15 bytes instead of shortening it, so it is cut here.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    start->body();
    return nullptr;
}

}

Result<void> runOnThreadWithStack(std::string_view name, std::size_t stackSize, std::move_only_function<void()> body)
{
    auto start = std::make_unique<ThreadStart>(ThreadStart { std::string(name), std::move(body) });
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, stackSize);
    pthread_t thread {};
    if (error == 0)
        error = pthread_create(&thread, &attributes, threadMain, start.get());
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return fail("unable to create thread with 8MiB stack: " + std::string(std::strerror(error)));
    // The thread reads `start` through a bare pointer, so this function must not return before the
    // join.
    pthread_join(thread, nullptr);
    return {};
}

}
