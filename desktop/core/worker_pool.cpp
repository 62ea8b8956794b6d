/*
 * Runs queued tasks on a fixed set of threads that share a queue and a stop flag, both guarded by
 * one lock. Tasks run and are destroyed without holding it, so they may call submit themselves.
 */
#include "core/worker_pool.h"

#include <algorithm>

namespace quorvel {

WorkerPool::WorkerPool(std::size_t threads)
{
    threads = std::max<std::size_t>(threads, 1);
    m_threads.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool()
{
    stop();
}

bool WorkerPool::submit(Task task)
{
    {
        std::lock_guard lock(m_lock);
        if (!m_stopping) {
            m_tasks.push_back(std::move(task));
            m_wake.notify_one();
            return true;
        }
    }
    // Destroyed here, after the lock is released and before the caller sees false.
    Task dropped = std::move(task);
    return false;
}

void WorkerPool::stop()
{
    std::deque<Task> dropped;
    {
        std::lock_guard lock(m_lock);
        // A repeated call finds the threads gone and returns, as the destructor's does after an
        // explicit stop().
        if (m_stopping && m_threads.empty())
            return;
        m_stopping = true;
        dropped.swap(m_tasks);
        m_wake.notify_all();
    }
    // Destroyed before the join and outside the lock: a dropped task's resolver rejects from its
    // destructor, and that must not wait for a worker or for this pool.
    dropped.clear();
    for (auto& thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
    m_threads.clear();
}

bool WorkerPool::isWorkerThread() const
{
    auto const self = std::this_thread::get_id();
    return std::ranges::any_of(m_threads, [&](std::thread const& thread) { return thread.get_id() == self; });
}

void WorkerPool::work()
{
    while (true) {
        Task task;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [&] { return m_stopping || !m_tasks.empty(); });
            if (m_stopping)
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // An exception that leaves a task ends the program, as nothing here catches it.
        task();
    }
}

}
