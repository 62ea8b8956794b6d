#pragma once

#include "bridge/ipc/invoke.h"
#include "core/error.h"
#include "core/main_thread_poster.h"

#include <functional>
#include <memory>

namespace quorvel::bridge {

// The error a page receives when a command let go of its resolver without answering.
inline constexpr char kUnansweredInvocationError[] = "the command ended without an answer";

// Answers one invocation, exactly once. Copies share one answer: the first answer wins and later
// ones are ignored. When the last copy goes without an answer, the invocation is rejected with
// kUnansweredInvocationError, so a page's Promise never waits for ever. The answer is posted to
// the main thread, so it may be given from any thread and after the handler has returned; the
// delivery (and whatever toolkit object it holds) is run and released there. An answer given on
// the main thread while nothing posted waits ahead of it is delivered before the answering call
// returns (MainThreadPoster::runOrPost); the rejection of an unanswered invocation is always posted.
class InvokeResolver {
public:
    using Delivery = std::move_only_function<void(InvokeOutcome)>;

    InvokeResolver(MainThreadPoster, Delivery);

    void resolve(nlohmann::json const& value);
    void resolveBytes(Bytes);
    void reject(nlohmann::json const& error);
    // resolve(*result), or reject with the error's message as a JSON string.
    void settle(Result<nlohmann::json> const& result);
    // Answers with `response` as it is: JSON text that is already well formed, bytes or an error.
    void respond(InvokeResponse response);

    // Ends the invocation without answering the page's callbacks. Dispatch alone does this, for a
    // request whose invoke key does not match: the transport still releases the request.
    void withhold();

    // Whether an answer has been given (or withheld).
    bool answered() const;

private:
    void finish(InvokeOutcome);

    struct State;
    std::shared_ptr<State> m_state;
};

}
