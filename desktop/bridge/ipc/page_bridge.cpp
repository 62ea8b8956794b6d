#include "bridge/ipc/page_bridge.h"

#include "bridge/ipc/callback_script.h"
#include "bridge/ipc/request_parsers.h"
#include "core/reserved_names.h"

#include <type_traits>

namespace quorvel::bridge {

namespace {

Bytes toBytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// Every response lets any origin read it, and read the status header. Reading is not the
// protection here: the invoke key (checked in dispatch) and access control decide what runs, and
// a page that may invoke a command must be able to read its answer, whatever its origin.
SchemeResponse response(int status, HeaderList headers, Bytes body)
{
    static auto const everyAnswer = std::make_shared<HeaderList const>(HeaderList {
        { "access-control-allow-origin", "*" },
        { "access-control-expose-headers", kResponseStatusHeader },
    });
    return { status, std::move(headers), std::move(body), everyAnswer };
}

SchemeResponse plainText(int status, std::string_view text)
{
    return response(status, { { "content-type", "text/plain" } }, toBytes(text));
}

}

SchemeResponse schemeAnswer(InvokeResponse answer)
{
    return std::visit([](auto&& value) {
        using Answer = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Answer, JsonSuccess>)
            return response(200, { { "content-type", "application/json" }, { kResponseStatusHeader, "ok" } }, toBytes(value.json));
        else if constexpr (std::is_same_v<Answer, BytesSuccess>)
            return response(200, { { "content-type", "application/octet-stream" }, { kResponseStatusHeader, "ok" } }, std::move(value.bytes));
        else
            return response(200, { { "content-type", "application/json" }, { kResponseStatusHeader, "error" } }, toBytes(value.json));
    }, std::move(answer));
}

SchemeResponse withheldAnswer()
{
    return { 403, {}, {} };
}

PageBridge::PageBridge(Dispatcher dispatcher, MainThreadPoster post)
    : m_dispatcher(std::move(dispatcher))
    , m_post(std::move(post))
{
}

void PageBridge::handleSchemeRequest(std::optional<WebViewIdentity> webView, SchemeRequest request, Responder respond)
{
    if (request.method == "OPTIONS") {
        respond(response(200, { { "access-control-allow-headers", "*" } }, {}));
        return;
    }
    if (request.method != "POST") {
        respond(plainText(405, "only POST and OPTIONS are allowed"));
        return;
    }
    if (!webView) {
        respond(plainText(500, "failed to acquire webview reference"));
        return;
    }
    auto head = parseSchemeRequestHead(request.uri, request.headers);
    if (!head) {
        respond(plainText(500, head.error().message));
        return;
    }
    // The key is a header: a request that cannot invoke anything is let go before its body is
    // read, so a frame without the key cannot make the main thread parse anything.
    if (!m_dispatcher.acceptsInvokeKey(head->request.invokeKey)) {
        respond(withheldAnswer());
        return;
    }
    if (request.bodyOverLimit || request.body.size() > kMaxInvocationSize) {
        respond(plainText(500, "the request body is larger than the limit of " + std::to_string(kMaxInvocationSize) + " bytes"));
        return;
    }
    auto invokeRequest = parseSchemeRequestBody(std::move(*head), request.body);
    if (!invokeRequest) {
        respond(plainText(500, invokeRequest.error().message));
        return;
    }
    InvokeResolver resolver(m_post, [respond = std::move(respond)](InvokeOutcome outcome) mutable {
        respond(outcome ? schemeAnswer(std::move(*outcome)) : withheldAnswer());
    });
    m_dispatcher.dispatch(std::move(*invokeRequest), *webView, std::move(resolver));
}

void PageBridge::handleMessage(WebViewIdentity const& webView, std::string const& committedUrl, std::string const& message, ScriptEvaluator evaluate)
{
    auto const refuse = [&](std::string const& text) { evaluate("console.error(" + toJsonText(text) + ")"); };
    // Any frame can post, so the size is checked before anything is parsed.
    if (message.size() > kMaxInvocationSize) {
        refuse("the message is larger than the limit of " + std::to_string(kMaxInvocationSize) + " bytes");
        return;
    }
    // The engine does not say which frame posted a message, so the main frame's address stands
    // for it: the one recorded when its page committed, not whatever the engine reports as its
    // current address by the time the message arrives (which may already be the next page's).
    // That is sound: the bridge scripts and the invoke key exist in the main frame only, so a
    // message from any other frame cannot carry the key and is refused by dispatch; and the
    // address a page is classed by is that of the page whose scripts hold the key. An address
    // that cannot be read as a URL still gets its answer, as a remote page's.
    std::optional<Url> url;
    if (auto parsed = Url::parse(committedUrl))
        url = std::move(*parsed);
    auto request = parseFallbackMessage(message, url);
    if (!request) {
        refuse(request.error().message);
        return;
    }
    auto const callback = request->callback;
    auto const error = request->error;
    InvokeResolver resolver(m_post, [evaluate = std::move(evaluate), callback, error](InvokeOutcome outcome) {
        if (outcome)
            evaluate(answerScript(*outcome, callback, error));
    });
    m_dispatcher.dispatch(std::move(*request), webView, std::move(resolver));
}

}
