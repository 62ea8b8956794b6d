#include "core/main_thread_poster.h"

#include <mutex>

namespace quorvel {

struct MainThreadPoster::State {
    std::mutex lock;
    Sink sink;
    // Set once, before any copy exists; called without the lock, as the work it runs may post.
    RunNow runNow;
    bool closed = false;
};

MainThreadPoster::MainThreadPoster()
    : m_state(std::make_shared<State>())
{
    m_state->closed = true;
}

MainThreadPoster::MainThreadPoster(Sink sink, RunNow runNow)
    : m_state(std::make_shared<State>())
{
    m_state->sink = std::move(sink);
    m_state->runNow = std::move(runNow);
    m_state->closed = !m_state->sink;
}

bool MainThreadPoster::post(Work work) const
{
    {
        // Held while the sink runs, so that close() cannot complete while a post is on its way
        // into the event loop.
        std::lock_guard lock(m_state->lock);
        if (!m_state->closed) {
            m_state->sink(std::move(work));
            return true;
        }
    }
    // Destroyed outside the lock: whatever the work holds may post again from its destructor.
    Work dropped = std::move(work);
    return false;
}

bool MainThreadPoster::runOrPost(Work work) const
{
    // RunNow runs only on the main thread, where the owner also closes the poster, so the poster
    // cannot close between this check and the work.
    if (m_state->runNow && !isClosed() && m_state->runNow(work))
        return true;
    return post(std::move(work));
}

void MainThreadPoster::close() const
{
    Sink released;
    {
        std::lock_guard lock(m_state->lock);
        m_state->closed = true;
        released = std::move(m_state->sink);
        m_state->sink = nullptr;
    }
}

bool MainThreadPoster::isClosed() const
{
    std::lock_guard lock(m_state->lock);
    return m_state->closed;
}

}
