#pragma once

#include <functional>
#include <memory>

namespace quorvel {

// The one way work reaches the main thread from any thread. Copies share one target; the owner
// closes it before the event loop it posts into is released, and from then on a post runs
// nothing: the work is destroyed on the posting thread and post() returns false.
class MainThreadPoster {
public:
    using Work = std::move_only_function<void()>;
    // Hands work to the event loop, which runs it on the main thread in posting order.
    using Sink = std::function<void(Work)>;
    // Runs work at once and returns true when the caller is on the main thread and nothing posted
    // earlier is still waiting to run there, so that running it now keeps posting order; returns
    // false, leaving the work alone, otherwise.
    using RunNow = std::function<bool(Work&)>;

    // A poster that is closed from the start: every post is dropped.
    MainThreadPoster();
    explicit MainThreadPoster(Sink, RunNow = {});

    // Any thread. False when the poster is closed and `work` was dropped without running.
    bool post(Work work) const;

    // Any thread. Like post(), but the work runs before this returns when RunNow allows it: an
    // answer given on the main thread then saves a turn of the event loop.
    bool runOrPost(Work work) const;

    // Any thread. Waits for a post in progress on another thread; no post reaches the sink
    // afterwards. Closing twice does nothing.
    void close() const;
    bool isClosed() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}
