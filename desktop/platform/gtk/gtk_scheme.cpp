#include "platform/gtk/gtk_scheme.h"

#include "platform/gtk/glib_ptr.h"

#include <libsoup/soup.h>
#include <memory>
#include <thread>

namespace quorvel::gtk {

namespace {

HeaderList requestHeaders(WebKitURISchemeRequest* request)
{
    HeaderList headers;
    if (SoupMessageHeaders* soupHeaders = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(soupHeaders, [](char const* name, char const* value, gpointer list) {
            static_cast<HeaderList*>(list)->emplace_back(name, value);
        }, &headers);
    }
    return headers;
}

std::vector<std::uint8_t> requestBody(WebKitURISchemeRequest* request)
{
    std::vector<std::uint8_t> body;
    GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    if (!stream)
        return body;
    std::uint8_t buffer[16384];
    while (true) {
        gssize read = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, nullptr);
        if (read <= 0)
            break;
        body.insert(body.end(), buffer, buffer + read);
    }
    return body;
}

void finish(WebKitURISchemeRequest* request, shell::SchemeResponse response)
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
    for (auto const& [name, value] : response.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        if (g_ascii_strcasecmp(name.c_str(), "content-type") == 0)
            webkit_uri_scheme_response_set_content_type(schemeResponse.get(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(schemeResponse.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, schemeResponse.get());
}

// One scheme request until it is finished, which happens exactly once: with the handler's
// response, or, when the handler lets go of it without answering, with an error.
class PendingSchemeRequest {
public:
    explicit PendingSchemeRequest(WebKitURISchemeRequest* request)
        : m_request(retained(request))
        , m_mainThread(std::this_thread::get_id())
    {
    }

    PendingSchemeRequest(PendingSchemeRequest const&) = delete;
    PendingSchemeRequest& operator=(PendingSchemeRequest const&) = delete;

    ~PendingSchemeRequest()
    {
        if (!m_request)
            return;
        if (std::this_thread::get_id() != m_mainThread) {
            // Only an answer dropped after the application closed its posting gets here, while
            // the process ends; the engine may not be touched from this thread, so the request
            // is left to the process's end.
            (void)m_request.release();
            return;
        }
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the request was not answered");
        webkit_uri_scheme_request_finish_error(m_request.get(), error);
        g_error_free(error);
    }

    void finish(shell::SchemeResponse response)
    {
        if (!m_request)
            return;
        auto request = std::move(m_request);
        quorvel::gtk::finish(request.get(), std::move(response));
    }

private:
    GObjectPtr<WebKitURISchemeRequest> m_request;
    std::thread::id m_mainThread;
};

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data)
{
    auto const& handler = *static_cast<shell::SchemeHandler const*>(data);
    char const* method = webkit_uri_scheme_request_get_http_method(request);
    shell::SchemeRequest schemeRequest {
        .method = method ? method : "GET",
        .uri = webkit_uri_scheme_request_get_uri(request),
        .headers = requestHeaders(request),
        .body = requestBody(request),
    };
    auto pending = std::make_unique<PendingSchemeRequest>(request);
    handler(std::move(schemeRequest), [pending = std::move(pending)](shell::SchemeResponse response) { pending->finish(std::move(response)); });
}

}

Result<void> registerScheme(WebKitWebContext* context, shell::SchemeRegistration registration)
{
    if (registration.scheme.empty() || !registration.handler)
        return fail("Failed to register URL scheme: " + registration.scheme);
    auto* handler = new shell::SchemeHandler(std::move(registration.handler));
    webkit_web_context_register_uri_scheme(context, registration.scheme.c_str(), onSchemeRequest, handler,
        [](gpointer owned) { delete static_cast<shell::SchemeHandler*>(owned); });
    // From an https page a scheme that is not secure is blocked as mixed content.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, registration.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, registration.scheme.c_str());
    return {};
}

}
