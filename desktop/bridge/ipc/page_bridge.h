#pragma once

#include "bridge/ipc/dispatcher.h"
#include "bridge/ipc/in_flight_limit.h"
#include "bridge/ipc/invoke.h"
#include "bridge/ipc/invoke_resolver.h"
#include "core/main_thread_poster.h"
#include "core/posted_text.h"
#include "core/scheme_message.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quorvel::bridge {

// The most a scheme request's body or a fallback message may hold, in bytes. Bounds what one
// invocation costs the main thread: reading this much JSON takes about a tenth of a second at
// worst (a megabyte of one-digit numbers; bench/invocation_size_bench.cpp).
inline constexpr std::size_t kMaxInvocationSize = 1024 * 1024;

// What one web view may have taken in and not yet been answered for. Commands that answer at once
// never come near it; it bounds what a page can pile up behind slow ones (a worker, the desktop):
// at most this many bytes of bodies, held parsed, and this many resolvers.
inline constexpr InFlightLimit::Limits kInFlightLimits { .invocations = 1000, .bodyBytes = 16 * 1024 * 1024 };
// A single invocation of the largest size must always fit while nothing else waits.
static_assert(kInFlightLimits.bodyBytes >= kMaxInvocationSize);

// The error an invocation over the in-flight limit is answered with at once.
inline constexpr char kTooManyInFlightError[] = "too many invocations are waiting for an answer";

// The two transports that carry invocations from a page: requests on the "ipc" scheme and
// messages posted to the "ipc" script message handler. Main thread.
class PageBridge {
public:
    using Responder = std::move_only_function<void(SchemeResponse)>;
    // Evaluates a script in the web view that sent an invocation, if it still exists. Main thread.
    using ScriptEvaluator = std::function<void(std::string script)>;

    PageBridge(Dispatcher, MainThreadPoster);

    // `webView` is empty when the requesting web view is gone. `respond` is called exactly once,
    // on the main thread; for an invocation with the wrong invoke key with withheldAnswer().
    void handleSchemeRequest(std::optional<WebViewIdentity> webView, SchemeRequest, Responder respond);

    // A message whose body was not text never gets here. `committedUrl` is the web view's
    // main-frame address as recorded when its current page committed. The message is read only as
    // far as its checks need: a message without the invoke key costs a search for the key's member.
    void handleMessage(WebViewIdentity const&, std::string const& committedUrl, PostedText const& message, ScriptEvaluator);
    void handleMessage(WebViewIdentity const& webView, std::string const& committedUrl, std::string_view message, ScriptEvaluator evaluate)
    {
        handleMessage(webView, committedUrl, Utf8PostedText(message), std::move(evaluate));
    }

    // The in-flight count of a web view (tests).
    std::shared_ptr<InFlightLimit const> inFlight(WebViewIdentity const&);

private:
    std::shared_ptr<InFlightLimit> const& inFlightOf(WebViewIdentity const&);

    Dispatcher m_dispatcher;
    MainThreadPoster m_post;
    // One per web view label pair; web views are made by the application, never by a page.
    std::map<std::pair<std::string, std::string>, std::shared_ptr<InFlightLimit>> m_inFlight;
};

// The invoke key a fallback message carries, found without reading the rest of the message: the
// text of the first string member under the key's member name, up to `maxLength` characters (a
// longer value is cut there, and cannot match). Empty when the message has no such member.
std::string postedInvokeKey(PostedText const&, std::size_t maxLength);

// The HTTP answer to an invocation on the scheme transport.
SchemeResponse schemeAnswer(InvokeResponse);

// What a request with the wrong invoke key is finished with: no body and no CORS headers, so the
// page's fetch fails without a response it could read, and no bridge callback runs.
SchemeResponse withheldAnswer();

}
