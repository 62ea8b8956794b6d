#pragma once

#include "bridge/ipc/dispatcher.h"
#include "bridge/ipc/invoke.h"
#include "bridge/ipc/invoke_resolver.h"

#include <functional>
#include <optional>
#include <string>

namespace quorvel::bridge {

// The most a scheme request's body or a fallback message may hold, in bytes. Bounds what one
// invocation costs the main thread: reading this much JSON takes about a tenth of a second at
// worst (a megabyte of one-digit numbers; bench/invocation_size_bench.cpp).
inline constexpr std::size_t kMaxInvocationSize = 1024 * 1024;

struct IpcHttpRequest {
    std::string method;
    std::string uri;
    HeaderList headers;
    Bytes body;
    // The body was longer than kMaxInvocationSize; it was not read and `body` holds nothing.
    bool bodyOverLimit = false;
};

struct IpcHttpResponse {
    int status = 200;
    HeaderList headers;
    Bytes body;
};

// The two transports that carry invocations from a page: requests on the "ipc" scheme and
// messages posted to the "ipc" script message handler. Main thread.
class PageBridge {
public:
    using Responder = std::move_only_function<void(IpcHttpResponse)>;
    // Evaluates a script in the web view that sent an invocation, if it still exists. Main thread.
    using ScriptEvaluator = std::function<void(std::string script)>;

    PageBridge(Dispatcher, MainThreadPoster);

    // `webView` is empty when the requesting web view is gone. `respond` is called at most once:
    // an invocation with the wrong invoke key is never answered, and the transport must then
    // release the request by itself (it fails to load; the page's callbacks get nothing).
    void handleSchemeRequest(std::optional<WebViewIdentity> webView, IpcHttpRequest, Responder respond);

    // A message whose body was not text never gets here.
    void handleMessage(WebViewIdentity const&, std::string const& pageUrl, std::string const& message, ScriptEvaluator);

private:
    Dispatcher m_dispatcher;
    MainThreadPoster m_post;
};

// The HTTP answer to an invocation on the scheme transport.
IpcHttpResponse schemeAnswer(InvokeResponse);

}
