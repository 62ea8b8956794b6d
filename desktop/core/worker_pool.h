#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel {

// A small fixed set of worker threads for blocking work (asynchronous commands). Tasks run in
// submission order as threads become free. stop() lets the running tasks finish, drops the ones
// that have not started and joins every thread; a task submitted afterwards is dropped. Dropped
// tasks are destroyed without running, so whatever they hold (an invoke resolver, for one) is
// released through its destructor.
class WorkerPool {
public:
    using Task = std::move_only_function<void()>;

    // Two threads, or `threads` when given (at least one).
    explicit WorkerPool(std::size_t threads = kDefaultThreads);
    ~WorkerPool();

    WorkerPool(WorkerPool const&) = delete;
    WorkerPool& operator=(WorkerPool const&) = delete;

    // Any thread. False when the pool is stopped and `task` was dropped.
    bool submit(Task task);

    // From the thread that owns the pool (never a worker of it). Idempotent.
    void stop();

    bool isWorkerThread() const;

    static constexpr std::size_t kDefaultThreads = 2;

private:
    void work();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}
