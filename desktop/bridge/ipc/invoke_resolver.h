#pragma once

#include "bridge/ipc/invoke.h"

#include <functional>
#include <memory>

namespace quorvel::bridge {

// Any thread: runs work on the main thread, in posting order.
using MainThreadPoster = std::function<void(std::move_only_function<void()>)>;

// Answers one invocation, exactly once. Copies share one answer: the first respond or reject
// wins and later ones are ignored. The answer is posted to the main thread, so it may be given
// from any thread and after the handler has returned.
class InvokeResolver {
public:
    using Delivery = std::move_only_function<void(InvokeResponse)>;

    InvokeResolver(MainThreadPoster, Delivery);

    void resolve(nlohmann::json const& value);
    void resolveBytes(Bytes);
    void reject(nlohmann::json const& error);
    // Answers with `response` as it is: JSON text that is already well formed, bytes or an error.
    void respond(InvokeResponse response);

    // Whether an answer has been given.
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}
