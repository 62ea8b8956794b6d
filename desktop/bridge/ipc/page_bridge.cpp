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

// How much of a posted key is read: a little more than a key has, so that a longer value, which
// cannot match, still shows in the mismatch line as cut.
constexpr std::size_t kMaxReadInvokeKeyLength = 64;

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

std::shared_ptr<InFlightLimit> const& PageBridge::inFlightOf(WebViewIdentity const& webView)
{
    auto& limit = m_inFlight[{ webView.windowLabel, webView.webViewLabel }];
    if (!limit)
        limit = InFlightLimit::create(kInFlightLimits);
    return limit;
}

std::shared_ptr<InFlightLimit const> PageBridge::inFlight(WebViewIdentity const& webView)
{
    return inFlightOf(webView);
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
    // read, so a frame without the key cannot make the main thread read or parse anything.
    if (!m_dispatcher.acceptsInvokeKey(head->request.invokeKey)) {
        respond(withheldAnswer());
        return;
    }
    // Neither is access: a command this page may not call is refused before its body is read,
    // so flooding a refused command with large bodies costs the application next to nothing.
    if (auto refusal = m_dispatcher.accessRefusal(head->request.command, head->request.url, *webView)) {
        respond(schemeAnswer(ErrorAnswer { toJsonText(*refusal) }));
        return;
    }
    auto body = request.body.read(kMaxInvocationSize);
    if (!body) {
        respond(plainText(500, "the request body is larger than the limit of " + std::to_string(kMaxInvocationSize) + " bytes"));
        return;
    }
    auto ticket = InFlightLimit::take(inFlightOf(*webView), body->size());
    if (!ticket) {
        respond(schemeAnswer(ErrorAnswer { toJsonText(kTooManyInFlightError) }));
        return;
    }
    auto invokeRequest = parseSchemeRequestBody(std::move(*head), *body);
    body.reset();
    if (!invokeRequest) {
        respond(plainText(500, invokeRequest.error().message));
        return;
    }
    InvokeResolver resolver(m_post, [respond = std::move(respond), ticket = std::move(*ticket)](InvokeOutcome outcome) mutable {
        respond(outcome ? schemeAnswer(std::move(*outcome)) : withheldAnswer());
    });
    m_dispatcher.dispatch(std::move(*invokeRequest), *webView, std::move(resolver));
}

std::string postedInvokeKey(PostedText const& message, std::size_t maxLength)
{
    static std::string const member = std::string("\"") + kInvokeKeyMember + "\":\"";
    auto const at = message.find(member);
    if (!at)
        return {};
    // One character more than the key may have shows whether the value ended in time.
    std::string value = message.slice(*at + member.size(), maxLength + 1);
    auto const end = value.find_first_of("\"\\");
    if (end != std::string::npos && value[end] == '"')
        value.resize(end);
    return value;
}

void PageBridge::handleMessage(WebViewIdentity const& webView, std::string const& committedUrl, PostedText const& message, ScriptEvaluator evaluate)
{
    auto const refuse = [&](std::string const& text) { evaluate("console.error(" + toJsonText(text) + ")"); };
    // Any frame can post, and the engine does not say which one did: only the invoke key, which
    // the bridge's scripts hold in the main frame alone, tells the bridge's own messages apart.
    // It is looked for before the message is converted, measured in full or parsed, so a message
    // without it costs one search, whatever its size.
    if (!m_dispatcher.acceptsInvokeKey(postedInvokeKey(message, kMaxReadInvokeKeyLength)))
        return;
    if (message.length() > kMaxInvocationSize) {
        refuse("the message is larger than the limit of " + std::to_string(kMaxInvocationSize) + " bytes");
        return;
    }
    std::string const text = message.whole();
    if (text.size() > kMaxInvocationSize) {
        refuse("the message is larger than the limit of " + std::to_string(kMaxInvocationSize) + " bytes");
        return;
    }
    // The engine does not say which frame posted a message, so the main frame's address stands
    // for it: the one recorded when its page committed, not whatever the engine reports as its
    // current address by the time the message arrives (which may already be the next page's).
    // That is sound: the bridge scripts and the invoke key exist in the main frame only, so a
    // message from any other frame cannot carry the key and was refused above; and the address a
    // page is classed by is that of the page whose scripts hold the key. An address that cannot
    // be read as a URL still gets its answer, as a remote page's.
    std::optional<Url> url;
    if (auto parsed = Url::parse(committedUrl))
        url = std::move(*parsed);
    auto request = parseFallbackMessage(text, url);
    if (!request) {
        refuse(request.error().message);
        return;
    }
    auto const callback = request->callback;
    auto const error = request->error;
    auto ticket = InFlightLimit::take(inFlightOf(webView), text.size());
    if (!ticket) {
        evaluate(answerScript(ErrorAnswer { toJsonText(kTooManyInFlightError) }, callback, error));
        return;
    }
    InvokeResolver resolver(m_post, [evaluate = std::move(evaluate), callback, error, ticket = std::move(*ticket)](InvokeOutcome outcome) {
        if (outcome)
            evaluate(answerScript(*outcome, callback, error));
    });
    m_dispatcher.dispatch(std::move(*request), webView, std::move(resolver));
}

}
