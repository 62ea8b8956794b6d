#include "bridge/ipc/invoke_resolver.h"

#include <atomic>

namespace quorvel::bridge {

struct InvokeResolver::State {
    MainThreadPoster post;
    Delivery deliver;
    std::atomic<bool> answered = false;
};

InvokeResolver::InvokeResolver(MainThreadPoster post, Delivery deliver)
    : m_state(std::make_shared<State>())
{
    m_state->post = std::move(post);
    m_state->deliver = std::move(deliver);
}

void InvokeResolver::resolve(nlohmann::json const& value)
{
    respond(JsonSuccess { toJsonText(value) });
}

void InvokeResolver::resolveBytes(Bytes bytes)
{
    respond(BytesSuccess { std::move(bytes) });
}

void InvokeResolver::reject(nlohmann::json const& error)
{
    respond(ErrorAnswer { toJsonText(error) });
}

bool InvokeResolver::answered() const
{
    return m_state->answered.load();
}

void InvokeResolver::respond(InvokeResponse response)
{
    if (m_state->answered.exchange(true))
        return;
    m_state->post([state = m_state, response = std::move(response)]() mutable {
        state->deliver(std::move(response));
    });
}

}
