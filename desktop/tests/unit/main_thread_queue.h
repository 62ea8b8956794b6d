#pragma once

#include "bridge/ipc/invoke_resolver.h"
#include "core/main_thread_poster.h"

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel::test {

// Stands in for the event loop: posted work waits until run(), so that tests see answers arrive
// through the main thread, in posting order. Posting is safe from any thread.
class MainThreadQueue {
public:
    MainThreadPoster poster()
    {
        return MainThreadPoster(sink());
    }

    // Like the event loop's poster: runOrPost() runs work at once on the thread that made this
    // queue while nothing posted is waiting.
    MainThreadPoster posterRunningNow()
    {
        return MainThreadPoster(sink(), [state = m_state, owner = std::this_thread::get_id()](MainThreadPoster::Work& work) {
            {
                std::lock_guard lock(state->lock);
                if (std::this_thread::get_id() != owner || !state->posted.empty())
                    return false;
            }
            work();
            return true;
        });
    }

    // Runs what was posted, including what that posts in turn.
    void run()
    {
        while (true) {
            std::vector<MainThreadPoster::Work> batch;
            {
                std::lock_guard lock(m_state->lock);
                batch.swap(m_state->posted);
            }
            if (batch.empty())
                return;
            for (auto& work : batch)
                work();
        }
    }

    std::size_t pending() const
    {
        std::lock_guard lock(m_state->lock);
        return m_state->posted.size();
    }

private:
    struct State {
        mutable std::mutex lock;
        std::vector<MainThreadPoster::Work> posted;
    };

    MainThreadPoster::Sink sink()
    {
        return [state = m_state](MainThreadPoster::Work work) {
            std::lock_guard lock(state->lock);
            state->posted.push_back(std::move(work));
        };
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// What a resolver delivered: every answer, and how many were withheld.
struct Outcomes {
    std::vector<bridge::InvokeResponse> answers;
    int withheld = 0;

    bridge::InvokeResolver::Delivery delivery()
    {
        return [this](bridge::InvokeOutcome outcome) {
            if (outcome)
                answers.push_back(std::move(*outcome));
            else
                ++withheld;
        };
    }
};

}
