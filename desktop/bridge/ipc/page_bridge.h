#pragma once

#include "bridge/ipc/dispatcher.h"
#include "bridge/ipc/invoke.h"
#include "bridge/ipc/invoke_resolver.h"
#include "core/main_thread_poster.h"
#include "core/scheme_message.h"

#include <functional>
#include <optional>
#include <string>

namespace quorvel::bridge {

// The most a scheme request's body or a fallback message may hold, in bytes. Bounds what one
// invocation costs the main thread: reading this much JSON takes about a tenth of a second at
// worst (a megabyte of one-digit numbers; bench/invocation_size_bench.cpp).
inline constexpr std::size_t kMaxInvocationSize = 1024 * 1024;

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
    // main-frame address as recorded when its current page committed.
    void handleMessage(WebViewIdentity const&, std::string const& committedUrl, std::string const& message, ScriptEvaluator);

private:
    Dispatcher m_dispatcher;
    MainThreadPoster m_post;
};

// The HTTP answer to an invocation on the scheme transport.
SchemeResponse schemeAnswer(InvokeResponse);

// What a request with the wrong invoke key is finished with: no body and no CORS headers, so the
// page's fetch fails without a response it could read, and no bridge callback runs.
SchemeResponse withheldAnswer();

}
