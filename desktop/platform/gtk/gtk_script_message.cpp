#include "platform/gtk/gtk_script_message.h"

#include "platform/gtk/callback_guard.h"
#include "platform/gtk/glib_ptr.h"

#include <string>

namespace quorvel::gtk {

namespace {

struct MessageTarget {
    shell::ScriptMessageHandler handler;
    // Cleared by GObject when the web view is finalised.
    WebKitWebView* webView = nullptr;
};

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    auto const* target = static_cast<MessageTarget const*>(data);
    if (!target->webView)
        return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value))
        return;
    GCharPtr text(jsc_value_to_string(value));
    guardCallback("a script message", [&] { target->handler(text ? text.get() : ""); });
}

void freeTarget(gpointer data, GClosure*)
{
    auto* target = static_cast<MessageTarget*>(data);
    if (target->webView)
        g_object_remove_weak_pointer(G_OBJECT(target->webView), reinterpret_cast<gpointer*>(&target->webView));
    delete target;
}

}

Result<void> registerScriptMessageHandler(WebKitUserContentManager* manager, WebKitWebView* webView, shell::ScriptMessageRegistration registration)
{
    if (registration.name.empty() || !registration.handler || !webkit_user_content_manager_register_script_message_handler(manager, registration.name.c_str()))
        return fail("Failed to register script message handler: " + registration.name);
    auto* target = new MessageTarget { std::move(registration.handler), webView };
    g_object_add_weak_pointer(G_OBJECT(webView), reinterpret_cast<gpointer*>(&target->webView));
    std::string const signal = "script-message-received::" + registration.name;
    g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(onScriptMessage), target, freeTarget, GConnectFlags(0));
    return {};
}

}
