#include "platform/gtk/gtk_file_upload.h"

#include "platform/gtk/callback_guard.h"
#include "platform/gtk/file_input_kind_script.h"

#include <cstring>
#include <vector>

namespace quorvel::gtk {

namespace {

// The page's scripts cannot see this world, so they can neither remove the listener nor post to
// its message handler.
constexpr char kScriptWorld[] = "quorvel-file-input";
constexpr char kMessageHandler[] = "quorvelFileInputKind";

std::vector<std::string> mimeTypes(WebKitFileChooserRequest* request)
{
    std::vector<std::string> types;
    if (gchar const* const* list = webkit_file_chooser_request_get_mime_types(request)) {
        for (; *list; ++list)
            types.emplace_back(*list);
    }
    return types;
}

// One open chooser: it keeps the request until the user answers, even if the web view goes.
struct OpenChooser {
    GObjectPtr<WebKitFileChooserRequest> request;
    GtkFileChooserNative* dialog = nullptr;
};

void onResponse(GtkNativeDialog*, int response, gpointer data)
{
    std::unique_ptr<OpenChooser> chooser(static_cast<OpenChooser*>(data));
    GSList* files = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser->dialog)) : nullptr;
    if (files) {
        std::vector<gchar const*> paths;
        for (GSList* file = files; file; file = file->next)
            paths.push_back(static_cast<gchar const*>(file->data));
        paths.push_back(nullptr);
        // A chosen folder is enumerated by the engine.
        webkit_file_chooser_request_select_files(chooser->request.get(), paths.data());
        g_slist_free_full(files, g_free);
    } else {
        webkit_file_chooser_request_cancel(chooser->request.get());
    }
    // The dialog is still handling the event that chose (Return, a click): it is hidden now and
    // let go once that event is over, since a dialog destroyed inside its own handler leaves GTK
    // to deliver the rest of the event to a widget that is gone.
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser->dialog));
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer dialog) -> gboolean {
        g_object_unref(dialog);
        return G_SOURCE_REMOVE;
    }, chooser->dialog, nullptr);
}

}

GtkFileUpload::GtkFileUpload(WebKitWebView* webView, WebKitUserContentManager* contentManager, shell::WebViewClient& client)
    : m_webView(retained(webView))
    , m_contentManager(retained(contentManager))
    , m_client(client)
{
    webkit_user_content_manager_register_script_message_handler_in_world(contentManager, kMessageHandler, kScriptWorld);
    WebKitUserScript* script = webkit_user_script_new_for_world(kFileInputKindScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kScriptWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager, script);
    webkit_user_script_unref(script);

    g_signal_connect(contentManager, (std::string("script-message-received::") + kMessageHandler).c_str(), G_CALLBACK(onInputKind), this);
    g_signal_connect(webView, "run-file-chooser", G_CALLBACK(onRunFileChooser), this);
}

GtkFileUpload::~GtkFileUpload()
{
    g_signal_handlers_disconnect_by_data(m_webView.get(), this);
    g_signal_handlers_disconnect_by_data(m_contentManager.get(), this);
}

void GtkFileUpload::onInputKind(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self)
{
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value))
        return;
    GCharPtr kind(jsc_value_to_string(value));
    static_cast<GtkFileUpload*>(self)->m_nextInputWantsFolders = std::strcmp(kind.get(), "folders") == 0;
}

gboolean GtkFileUpload::onRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer self)
{
    // A chooser that cannot be run is cancelled rather than left to the engine's own.
    if (!guardCallback("a file chooser request", false, [&] { static_cast<GtkFileUpload*>(self)->run(request); return true; }))
        webkit_file_chooser_request_cancel(request);
    return TRUE;
}

void GtkFileUpload::run(WebKitFileChooserRequest* request)
{
    shell::FileChooserRequest const asked {
        .allowsMultiple = webkit_file_chooser_request_get_select_multiple(request) != FALSE,
        .allowsDirectories = m_nextInputWantsFolders,
        .acceptedTypes = mimeTypes(request),
    };
    m_nextInputWantsFolders = false;
    auto const options = m_client.fileChooserOptions(asked);

    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    char const* title = "Open";
    switch (options.selection) {
    case shell::FileChooserSelection::Files:
        break;
    case shell::FileChooserSelection::Folders:
        action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        title = "Select Folder";
        break;
    }
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(m_webView.get()));
    GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    auto* chooser = new OpenChooser { retained(request), gtk_file_chooser_native_new(title, parent, action, nullptr, nullptr) };
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser->dialog), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser->dialog), options.multiple ? TRUE : FALSE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser->dialog), TRUE);
    g_signal_connect(chooser->dialog, "response", G_CALLBACK(onResponse), chooser);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser->dialog));
}

}
