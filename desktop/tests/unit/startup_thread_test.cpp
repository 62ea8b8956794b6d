/*
 * Checks that work handed to a startup thread runs there with the expected stack and name, that
 * its result comes back, and that a failure to create the thread is reported as an error.
 */
#include "app/startup_thread.h"

#include <gtest/gtest.h>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>

namespace quorvel {
namespace {

TEST(StartupThreadTest, RunsOnAThreadWithAnEightMebibyteStackAndItsName)
{
    // The thread measures itself and returns copies, since it is gone by the time the test
    // compares them.
    auto observed = runOnStartupThread([] {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        std::size_t stackSize = 0;
        pthread_attr_getstacksize(&attributes, &stackSize);
        pthread_attr_destroy(&attributes);
        // Room for 15 bytes of name and the closing NUL.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return std::make_tuple(stackSize, std::string(name), std::this_thread::get_id());
    });
    ASSERT_TRUE(observed) << observed.error().message;
    auto const& [stackSize, name, threadId] = *observed;
    EXPECT_EQ(stackSize, 8u * 1024 * 1024);
    // The kernel keeps 15 bytes of a thread's name.
    EXPECT_EQ(name, "skiff-generated");
    EXPECT_NE(threadId, std::this_thread::get_id());
}

TEST(StartupThreadTest, MovesWorkInAndTheResultBackThroughTheJoin)
{
    auto input = std::make_unique<int>(41);
    // A unique_ptr cannot be copied, so this compiles only while the work and its result are moved
    // all the way; 41 goes in and 42 comes back.
    auto result = runOnStartupThread([input = std::move(input)]() mutable {
        ++*input;
        return std::move(input);
    });
    ASSERT_TRUE(result);
    ASSERT_TRUE(*result);
    EXPECT_EQ(**result, 42);
}

TEST(StartupThreadTest, ReportsAThreadThatCannotBeCreated)
{
    // A stack size below PTHREAD_STACK_MIN is refused by pthread_attr_setstacksize.
    auto joined = runOnThreadWithStack("tiny", 1, [] {});
    ASSERT_FALSE(joined);
    EXPECT_TRUE(joined.error().message.starts_with("unable to create thread with 8MiB stack: ")) << joined.error().message;
}

}
}
