// The baseline for the page bridge benchmark: a bare WebKitGTK web view with the engine's own
// round trips and nothing of Quorvel. It loads the page given on the command line, which times
//   - fetch POSTs to the "raw" scheme, each answered at once with a small JSON body, or with
//     <n> bytes for the path "/bytes/<n>", and
//   - postMessage calls to the "raw" script message handler, each answered by evaluating a script.
// With --wire both carry what the bridge's wire format needs and nothing more: a scheme request's
// headers and body are read and its answer carries the status header and exposes it; a message's
// answer calls the page's runCallback with the callback identifier the message names.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool wireFormat = false;

// What the bridge needs of every request before it can answer: its headers and its body.
void readWholeRequest(WebKitURISchemeRequest* request)
{
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
        soup_message_headers_foreach(headers, [](char const*, char const*, gpointer) {}, nullptr);
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
        char buffer[16384];
        while (g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr) > 0) {
        }
        g_object_unref(body);
    }
}

void answerScheme(WebKitURISchemeRequest* request, gpointer)
{
    if (wireFormat)
        readWholeRequest(request);
    static char const pong[] = "\"pong\"";
    static char const bytesPath[] = "/bytes/";
    char const* path = webkit_uri_scheme_request_get_path(request);
    bool const bytes = path && std::strncmp(path, bytesPath, sizeof bytesPath - 1) == 0;
    gsize const length = bytes ? std::strtoul(path + sizeof bytesPath - 1, nullptr, 10) : std::strlen(pong);
    char const* contentType = bytes ? "application/octet-stream" : "application/json";
    GInputStream* stream = nullptr;
    if (bytes) {
        auto* data = static_cast<guint8*>(g_malloc(length ? length : 1));
        for (gsize i = 0; i < length; ++i)
            data[i] = guint8(i % 251);
        stream = g_memory_input_stream_new_from_data(data, gssize(length), g_free);
    } else {
        stream = g_memory_input_stream_new_from_data(pong, gssize(length), nullptr);
    }
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(length));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, contentType);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "content-type", contentType);
    soup_message_headers_append(headers, "access-control-allow-origin", "*");
    if (wireFormat) {
        soup_message_headers_append(headers, "Quorvel-Response-Status", "ok");
        soup_message_headers_append(headers, "access-control-expose-headers", "Quorvel-Response-Status");
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void answerMessage(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer view)
{
    static char const script[] = "window.__rawAnswer(\"pong\")";
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Any real answer names the callback it is for, so its script text differs every time and the
// engine compiles each one; the constant answer above is compiled once.
void answerMessageDistinctly(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer view)
{
    static unsigned counter = 0;
    char script[64];
    std::snprintf(script, sizeof script, "window.__rawAnswer(\"pong\", %u)", ++counter);
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The posted message is the bridge's JSON; the callback identifier is all a bare answer needs.
void answerMessageByCallback(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view)
{
    char* message = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    static char const member[] = "\"callback\":";
    char const* found = std::strstr(message, member);
    unsigned long const callback = found ? std::strtoul(found + sizeof member - 1, nullptr, 10) : 0;
    g_free(message);
    char script[128];
    std::snprintf(script, sizeof script, "window.__QUORVEL__.runCallback(%lu, \"Hello, x! You've been greeted from C++!\")", callback);
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}

int main(int argc, char** argv)
{
    // raw_round_trip URL [--distinct-answers | --wire]
    bool const distinctAnswers = argc == 3 && std::strcmp(argv[2], "--distinct-answers") == 0;
    wireFormat = argc == 3 && std::strcmp(argv[2], "--wire") == 0;
    if (argc != 2 && !distinctAnswers && !wireFormat)
        return 2;
    gtk_init(nullptr, nullptr);
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, "raw", answerScheme, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "raw");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "raw");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "raw");
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_signal_connect(content, "script-message-received::raw",
        wireFormat ? G_CALLBACK(answerMessageByCallback) : distinctAnswers ? G_CALLBACK(answerMessageDistinctly) : G_CALLBACK(answerMessage), view);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_main();
    return 0;
}
