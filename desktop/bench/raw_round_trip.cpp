// The baseline for the page bridge benchmark: a bare WebKitGTK web view with the engine's own
// round trips and nothing of Quorvel. It loads the page given on the command line, which times
//   - fetch POSTs to the "raw" scheme, each answered at once with a small JSON body, or with
//     <n> bytes for the path "/bytes/<n>", and
//   - postMessage calls to the "raw" script message handler, each answered by evaluating a script.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void answerScheme(WebKitURISchemeRequest* request, gpointer)
{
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

}

int main(int argc, char** argv)
{
    // raw_round_trip URL [--distinct-answers]
    bool const distinctAnswers = argc == 3 && std::strcmp(argv[2], "--distinct-answers") == 0;
    if (argc != 2 && !distinctAnswers)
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
        distinctAnswers ? G_CALLBACK(answerMessageDistinctly) : G_CALLBACK(answerMessage), view);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_main();
    return 0;
}
