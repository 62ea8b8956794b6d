/*
 * Checks the two ways work changes threads: a poster that hands work to a sink, and a pool that
 * runs tasks on its own threads. The poster tests collect the work in a vector and run it by hand,
 * which makes order and refusal visible without a real main loop. The tests that involve waiting
 * use promises and a latch to bring the threads to a known point before checking.
 */
#include "core/main_thread_poster.h"
#include "core/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

namespace quorvel {

TEST(MainThreadPoster, KeepsOrderAndRunsNothingOnceClosed)
{
    std::vector<MainThreadPoster::Work> sunk;
    MainThreadPoster poster([&](MainThreadPoster::Work work) { sunk.push_back(std::move(work)); });
    std::vector<int> ran;
    EXPECT_TRUE(poster.post([&] { ran.push_back(1); }));
    // A copy shares its state with the original: it posts to the same sink, and closing the
    // original closes the copy.
    auto const copy = poster;
    EXPECT_TRUE(copy.post([&] { ran.push_back(2); }));
    poster.close();
    // Closing twice is allowed and changes nothing.
    poster.close();
    EXPECT_TRUE(copy.isClosed());

    auto dropped = std::make_shared<int>(0);
    std::weak_ptr<int> watch = dropped;
    // The pointer is moved into the work, which makes the work its only owner; the weak pointer
    // then tells whether the refused work still exists.
    EXPECT_FALSE(copy.post([&ran, dropped = std::move(dropped)] { ran.push_back(3); }));
    // Dropped at once, on the posting thread, not kept for later.
    EXPECT_TRUE(watch.expired());
    std::thread([&] { EXPECT_FALSE(poster.post([&] { ran.push_back(4); })); }).join();

    // Work that reached the sink before the close still runs here. Closing refuses new work but
    // does not take back what was handed over.
    for (auto& work : sunk)
        work();
    EXPECT_EQ(ran, std::vector<int>({ 1, 2 }));

    bool ranWithoutTarget = false;
    EXPECT_FALSE(MainThreadPoster().post([&] { ranWithoutTarget = true; }));
    EXPECT_FALSE(ranWithoutTarget);
}

TEST(MainThreadPoster, RunOrPostRunsAtOnceOnlyWhereRunNowAllows)
{
    std::vector<MainThreadPoster::Work> sunk;
    bool allowed = true;
    int runNowCalls = 0;
    MainThreadPoster poster([&](MainThreadPoster::Work work) { sunk.push_back(std::move(work)); },
        [&](MainThreadPoster::Work& work) {
            ++runNowCalls;
            // Returning false leaves the work untouched, so that the poster can still hand it to
            // the sink.
            if (!allowed)
                return false;
            work();
            return true;
        });
    std::vector<int> ran;
    EXPECT_TRUE(poster.runOrPost([&] { ran.push_back(1); }));
    EXPECT_EQ(ran, std::vector<int>({ 1 }));
    EXPECT_TRUE(sunk.empty());

    // Declined: the work is posted, whole, behind what was posted before it.
    allowed = false;
    EXPECT_TRUE(poster.post([&] { ran.push_back(2); }));
    EXPECT_TRUE(poster.runOrPost([&] { ran.push_back(3); }));
    // Neither 2 nor 3 has run yet: both wait in the sink, in the order in which they were given.
    EXPECT_EQ(ran, std::vector<int>({ 1 }));
    for (auto& work : sunk)
        work();
    EXPECT_EQ(ran, std::vector<int>({ 1, 2, 3 }));

    // Closed: nothing runs, now or later, and RunNow is not asked.
    allowed = true;
    poster.close();
    int const callsBeforeClose = runNowCalls;
    EXPECT_FALSE(poster.runOrPost([&] { ran.push_back(4); }));
    EXPECT_EQ(runNowCalls, callsBeforeClose);
    EXPECT_EQ(ran, std::vector<int>({ 1, 2, 3 }));

    // Without RunNow, runOrPost() is post().
    std::vector<MainThreadPoster::Work> plainSunk;
    MainThreadPoster plain([&](MainThreadPoster::Work work) { plainSunk.push_back(std::move(work)); });
    EXPECT_TRUE(plain.runOrPost([&] { ran.push_back(5); }));
    EXPECT_EQ(plainSunk.size(), 1u);
    EXPECT_EQ(ran.size(), 3u);
}

TEST(MainThreadPoster, CloseWaitsForAPostOnItsWay)
{
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<bool> sinkDone = false;
    // The sink reports that it was entered and then blocks, which holds the post halfway until the
    // test releases it.
    MainThreadPoster poster([&](MainThreadPoster::Work) {
        entered.set_value();
        release.get_future().wait();
        sinkDone = true;
    });
    std::thread posting([&] { poster.post([] {}); });
    // Closing may start only once the post is inside the sink; otherwise close() could come first
    // and the post would be refused.
    entered.get_future().wait();
    std::atomic<bool> closed = false;
    std::thread closing([&] {
        poster.close();
        closed = true;
    });
    // Gives a close() that does not wait the time to return and be caught by the next check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(closed);
    // Must come before the joins, since both threads wait for the sink to finish.
    release.set_value();
    closing.join();
    posting.join();
    EXPECT_TRUE(sinkDone);
    EXPECT_TRUE(poster.isClosed());
}

TEST(WorkerPool, RunsTasksOffTheCallingThreadAndStopsJoiningThem)
{
    WorkerPool pool(2);
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::promise<void> allRan;
    std::atomic<int> count = 0;
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(pool.submit([&] {
            {
                std::lock_guard guard(lock);
                threads.insert(std::this_thread::get_id());
            }
            // The increment is atomic, so exactly one task sees 8 and the promise is set once; a
            // second set_value() would throw.
            if (++count == 8)
                allRan.set_value();
        }));
    }
    allRan.get_future().wait();
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
    // At most two and not exactly two, because one worker may be quick enough to run all eight
    // tasks.
    EXPECT_LE(threads.size(), 2u);
    EXPECT_FALSE(pool.isWorkerThread());

    // A running task finishes before stop() returns; a queued one is dropped, not run. Both
    // workers are held busy until stop() has dropped the queued task (its captures are then
    // destroyed), so the task is still queued when stop() is called, however slow the machine.
    std::latch bothRunning(2);
    std::promise<void> droppedSignal;
    auto dropped = droppedSignal.get_future();
    std::promise<void> releasing;
    std::shared_future<void> const release = releasing.get_future().share();
    std::atomic<int> finished = 0;
    std::atomic<int> queuedRan = 0;
    // Sets the promise from its destructor, which turns the destruction of a task's captures into
    // something the test can wait for.
    struct SignalsWhenDestroyed {
        std::promise<void>* signal;
        ~SignalsWhenDestroyed() { signal->set_value(); }
    };
    auto queuedDropped = std::make_shared<SignalsWhenDestroyed>(&droppedSignal);
    std::weak_ptr<SignalsWhenDestroyed> watchQueued = queuedDropped;
    for (int i = 0; i < 2; ++i) {
        pool.submit([&] {
            bothRunning.count_down();
            release.wait();
            ++finished;
        });
    }
    bothRunning.wait();
    // The task takes over the only shared pointer, so dropping the task is what destroys the
    // object and sets the signal.
    pool.submit([&, queuedDropped = std::move(queuedDropped)] { ++queuedRan; });
    // Starts at -1, a value the count of finished tasks cannot have.
    std::atomic<int> finishedWhenStopped = -1;
    std::thread stopping([&] {
        pool.stop();
        finishedWhenStopped = finished.load();
    });
    // Bounded only so that a pool that never drops the task fails instead of hanging.
    bool const droppedInTime = dropped.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Both workers are still waiting for the release here, so the queued task was dropped while
    // they were busy.
    EXPECT_EQ(finished, 0);
    // Has to come before the join: stop() waits for the two running tasks, and they wait for this.
    releasing.set_value();
    stopping.join();
    EXPECT_TRUE(droppedInTime);
    // Read right after stop() returned, so 2 shows that it waited for both tasks.
    EXPECT_EQ(finishedWhenStopped, 2);
    EXPECT_EQ(queuedRan, 0);
    EXPECT_TRUE(watchQueued.expired());
    EXPECT_FALSE(pool.submit([&] { ++queuedRan; }));
    pool.stop();
    EXPECT_EQ(queuedRan, 0);
}

}
