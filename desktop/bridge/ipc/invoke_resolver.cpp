#include "bridge/ipc/invoke_resolver.h"

#include <mutex>

namespace quorvel::bridge {

struct InvokeResolver::State {
    MainThreadPoster post;
    std::mutex lock;
    Delivery deliver;

    // The last copy went without an answer: the page is told rather than left waiting.
    ~State()
    {
        if (deliver)
            send(std::move(deliver), InvokeResponse(ErrorAnswer { toJsonText(kUnansweredInvocationError) }), false);
    }

    // Takes the delivery out; empty when the invocation was answered already.
    Delivery take()
    {
        std::lock_guard guard(lock);
        Delivery taken = std::move(deliver);
        deliver = nullptr;
        return taken;
    }

    // The delivery runs, and is released, on the main thread: it may hold toolkit objects. An
    // answer (`mayRunNow`) given on the main thread with nothing posted ahead of it is delivered at
    // once: it reaches the page in the same order as through the event loop, a turn sooner.
    void send(Delivery delivery, InvokeOutcome outcome, bool mayRunNow)
    {
        MainThreadPoster::Work work = [delivery = std::move(delivery), outcome = std::move(outcome)]() mutable { delivery(std::move(outcome)); };
        if (mayRunNow)
            post.runOrPost(std::move(work));
        else
            post.post(std::move(work));
    }
};

InvokeResolver::InvokeResolver(MainThreadPoster post, Delivery deliver)
    : m_state(std::make_shared<State>())
{
    m_state->post = std::move(post);
    m_state->deliver = std::move(deliver);
}

void InvokeResolver::resolve(nlohmann::json const& value)
{
    finish(JsonSuccess { toJsonText(value) });
}

void InvokeResolver::resolveBytes(Bytes bytes)
{
    finish(BytesSuccess { std::move(bytes) });
}

void InvokeResolver::reject(nlohmann::json const& error)
{
    finish(ErrorAnswer { toJsonText(error) });
}

void InvokeResolver::settle(Result<nlohmann::json> const& result)
{
    if (result)
        resolve(*result);
    else
        reject(result.error().message);
}

void InvokeResolver::respond(InvokeResponse response)
{
    finish(std::move(response));
}

void InvokeResolver::withhold()
{
    finish(std::nullopt);
}

bool InvokeResolver::answered() const
{
    std::lock_guard guard(m_state->lock);
    return !m_state->deliver;
}

void InvokeResolver::finish(InvokeOutcome outcome)
{
    if (auto delivery = m_state->take())
        m_state->send(std::move(delivery), std::move(outcome), true);
}

}
