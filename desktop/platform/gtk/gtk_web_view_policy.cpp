#include "platform/gtk/gtk_web_view_policy.h"

#include "platform/gtk/callback_guard.h"
#include "platform/gtk/gtk_permissions.h"

#include <string>

namespace quorvel::gtk {

namespace {

std::string requestUri(WebKitURIRequest* request)
{
    char const* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

bool isMiddleClickOnLink(WebKitNavigationAction* action)
{
    return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED
        && webkit_navigation_action_get_mouse_button(action) == GDK_BUTTON_MIDDLE;
}

bool isAttachment(WebKitURIResponse* response)
{
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    if (!headers)
        return false;
    char* disposition = nullptr;
    if (!soup_message_headers_get_content_disposition(headers, &disposition, nullptr))
        return false;
    bool const attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
    g_free(disposition);
    return attachment;
}

}

GtkWebViewPolicy::GtkWebViewPolicy(WebKitWebView* webView, WebKitWebContext* context, shell::WebViewClient& client)
    : m_webView(retained(webView))
    , m_context(retained(context))
    , m_client(client)
{
    g_signal_connect(webView, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(webView, "create", G_CALLBACK(onCreate), this);
    g_signal_connect(webView, "permission-request", G_CALLBACK(onPermissionRequest), this);
    g_signal_connect(webView, "script-dialog", G_CALLBACK(onScriptDialog), this);
    g_signal_connect(webView, "print", G_CALLBACK(onPrint), this);
    g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), this);
}

GtkWebViewPolicy::~GtkWebViewPolicy()
{
    g_signal_handlers_disconnect_by_data(m_webView.get(), this);
    g_signal_handlers_disconnect_by_data(m_context.get(), this);
}

gboolean GtkWebViewPolicy::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self)
{
    auto* policy = static_cast<GtkWebViewPolicy*>(self);
    // Left undecided, the engine's own default decides.
    return guardCallback("a policy decision", false, [&] {
        switch (type) {
        // A link to a new window is asked about like any navigation; if it is allowed, the engine
        // then asks for the new web view, which it does not get.
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            return policy->decideNavigation(decision);
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            return policy->decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        }
        return false;
    }) ? TRUE : FALSE;
}

bool GtkWebViewPolicy::decideNavigation(WebKitPolicyDecision* decision)
{
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    switch (m_client.decideNavigation(requestUri(webkit_navigation_action_get_request(action)))) {
    case shell::NavigationDecision::Allow:
        // The engine follows a middle click on a link in the same view. That click asks for the
        // link in a new window, and no web view gets one, so here too it opens nothing.
        if (isMiddleClickOnLink(action))
            webkit_policy_decision_ignore(decision);
        else
            webkit_policy_decision_use(decision);
        return true;
    case shell::NavigationDecision::Deny:
        webkit_policy_decision_ignore(decision);
        return true;
    }
    return false;
}

bool GtkWebViewPolicy::decideResponse(WebKitResponsePolicyDecision* decision)
{
    auto* base = WEBKIT_POLICY_DECISION(decision);
    // An attachment is a download, whatever its type.
    if (isAttachment(webkit_response_policy_decision_get_response(decision))) {
        switch (m_client.decideDownload(requestUri(webkit_response_policy_decision_get_request(decision)))) {
        case shell::DownloadDecision::Start:
            webkit_policy_decision_download(base);
            return true;
        case shell::DownloadDecision::Cancel:
            webkit_policy_decision_ignore(base);
            return true;
        }
    }
    // A type the engine cannot show is not downloaded either: the load stops and the page
    // stays as it was.
    if (webkit_response_policy_decision_is_mime_type_supported(decision))
        webkit_policy_decision_use(base);
    else
        webkit_policy_decision_ignore(base);
    return true;
}

GtkWidget* GtkWebViewPolicy::onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    // No web view has a new-window handler: window.open returns null and nothing opens.
    return nullptr;
}

void GtkWebViewPolicy::onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer self)
{
    auto* policy = static_cast<GtkWebViewPolicy*>(self);
    // A link with the download attribute comes here without a policy decision first. Nothing is
    // saved unless the shell says so.
    auto const decision = guardCallback("a download decision", shell::DownloadDecision::Cancel,
        [&] { return policy->m_client.decideDownload(requestUri(webkit_download_get_request(download))); });
    switch (decision) {
    case shell::DownloadDecision::Start:
        break;
    case shell::DownloadDecision::Cancel:
        webkit_download_cancel(download);
        break;
    }
}

gboolean GtkWebViewPolicy::onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer self)
{
    // Left unanswered, the engine denies.
    return guardCallback("a permission request", false, [&] { return answerPermissionRequest(request, static_cast<GtkWebViewPolicy*>(self)->m_client); })
        ? TRUE : FALSE;
}

gboolean GtkWebViewPolicy::onPrint(WebKitWebView*, WebKitPrintOperation*, gpointer)
{
    // Printing does nothing: any page or frame may call print() without a gesture, and the
    // engine's print dialog is modal, so it is never shown.
    return TRUE;
}

gboolean GtkWebViewPolicy::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer)
{
    // No page dialog is ever shown. Handled without an answer, alert returns, confirm gives
    // false and prompt gives null; leaving the page is always confirmed, so a page cannot keep
    // the user from navigating away.
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        break;
    }
    return TRUE;
}

}
