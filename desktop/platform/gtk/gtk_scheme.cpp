#include "platform/gtk/gtk_scheme.h"

#include "platform/gtk/callback_guard.h"
#include "platform/gtk/glib_ptr.h"

#include <libsoup/soup.h>
#include <memory>

namespace quorvel::gtk {

namespace {

shell::HeaderList requestHeaders(WebKitURISchemeRequest* request)
{
    shell::HeaderList headers;
    if (SoupMessageHeaders* soupHeaders = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(soupHeaders, [](char const* name, char const* value, gpointer list) {
            static_cast<shell::HeaderList*>(list)->emplace_back(name, value);
        }, &headers);
    }
    return headers;
}

// Reads the body in slices and stops as soon as it is longer than `limit`, so that a page's
// oversized body costs no more than the limit to look at. Nothing is read unless the handler asks.
RequestBody requestBody(WebKitURISchemeRequest* request)
{
    std::shared_ptr<WebKitURISchemeRequest> const held(retained(request).release(), g_object_unref);
    return RequestBody([request = held](std::size_t limit) -> std::optional<Bytes> {
        Bytes bytes;
        GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request.get()));
        if (!stream)
            return bytes;
        std::uint8_t buffer[16384];
        while (true) {
            gssize const read = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, nullptr);
            if (read <= 0)
                return bytes;
            if (bytes.size() + static_cast<std::size_t>(read) > limit)
                return std::nullopt;
            bytes.insert(bytes.end(), buffer, buffer + read);
        }
    });
}

void finishWithResponse(WebKitURISchemeRequest* request, shell::SchemeResponse response)
{
    auto* bytes = new std::vector<std::uint8_t>(std::move(response.body));
    GBytes* data = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
        [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); }, bytes);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(data));
    gsize const length = g_bytes_get_size(data);
    g_bytes_unref(data);

    GObjectPtr<WebKitURISchemeResponse> schemeResponse(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
    webkit_uri_scheme_response_set_status(schemeResponse.get(), static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    forEachSentHeader(response, [&](std::string const& name, std::string const& value) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        if (g_ascii_strcasecmp(name.c_str(), "content-type") == 0)
            webkit_uri_scheme_response_set_content_type(schemeResponse.get(), value.c_str());
    });
    webkit_uri_scheme_response_set_http_headers(schemeResponse.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, schemeResponse.get());
}

void finishAsFailedLoad(WebKitURISchemeRequest* request)
{
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the request was not answered");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// One scheme request until it is finished. The engine holds on to every request it handed out
// until it is finished, whatever the page does next, so a request that nothing answers is
// finished as a failed load when the last reference to it goes: the page's fetch then rejects as
// for a network error, and no answer reaches its callbacks.
class PendingRequest {
public:
    explicit PendingRequest(WebKitURISchemeRequest* request)
        : m_request(retained(request))
    {
    }
    PendingRequest(PendingRequest const&) = delete;
    PendingRequest& operator=(PendingRequest const&) = delete;
    ~PendingRequest() { failLoad(); }

    // Main thread.
    void finish(shell::SchemeResponse response)
    {
        if (auto request = std::move(m_request))
            finishWithResponse(request.get(), std::move(response));
    }

    // Any thread: the engine is only called on the main thread.
    void failLoad()
    {
        auto request = std::move(m_request);
        if (!request)
            return;
        if (g_main_context_is_owner(g_main_context_default())) {
            finishAsFailedLoad(request.get());
            return;
        }
        g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) {
            GObjectPtr<WebKitURISchemeRequest> request(static_cast<WebKitURISchemeRequest*>(data));
            finishAsFailedLoad(request.get());
            return G_SOURCE_REMOVE;
        }, request.release(), nullptr);
    }

private:
    GObjectPtr<WebKitURISchemeRequest> m_request;
};

struct SchemeTarget {
    shell::SchemeHandler handler;
};

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data)
{
    auto const& target = *static_cast<SchemeTarget const*>(data);
    auto pending = std::make_shared<PendingRequest>(request);
    bool const handled = guardCallback("a scheme request", false, [&] {
        char const* method = webkit_uri_scheme_request_get_http_method(request);
        shell::SchemeRequest schemeRequest {
            .method = method ? method : "GET",
            .uri = webkit_uri_scheme_request_get_uri(request),
            .headers = requestHeaders(request),
            .body = requestBody(request),
        };
        target.handler(std::move(schemeRequest),
            [pending](shell::SchemeResponse response) { pending->finish(std::move(response)); });
        return true;
    });
    if (!handled)
        pending->failLoad();
}

}

Result<void> registerScheme(WebKitWebContext* context, shell::SchemeRegistration registration)
{
    if (registration.scheme.empty() || !registration.handler)
        return fail("Failed to register URL scheme: " + registration.scheme);
    auto* target = new SchemeTarget { std::move(registration.handler) };
    webkit_web_context_register_uri_scheme(context, registration.scheme.c_str(), onSchemeRequest, target,
        [](gpointer owned) { delete static_cast<SchemeTarget*>(owned); });
    // From an https page a scheme that is not secure is blocked as mixed content.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, registration.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, registration.scheme.c_str());
    return {};
}

}
