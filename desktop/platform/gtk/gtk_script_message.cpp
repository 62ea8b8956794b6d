/*
 * Delivers the strings a page posts under a registered name to the shell's handler. Registration
 * puts the handler and a weak pointer to the web view into a heap-allocated target and connects it
 * to the manager's signal. Each message is dropped if the web view is gone or the value is not a
 * string; otherwise it is wrapped, without converting it, for the length of the handler call. The
 * signal connection owns the target and frees it when it goes.
 */
#include "platform/gtk/gtk_script_message.h"

#include "platform/gtk/callback_guard.h"
#include "platform/gtk/glib_ptr.h"

#include <string>

namespace quorvel::gtk {

namespace {

// A posted string as the engine hands it over: a value of the UI process's own script context,
// never the page's (so nothing the page changed on its prototypes runs here). Its length and its
// parts are asked of that context, and only what is asked for is converted to UTF-8.
class JscPostedText final : public PostedText {
public:
    explicit JscPostedText(JSCValue* value)
        : m_value(value)
    {
    }

    std::size_t length() const override
    {
        GObjectPtr<JSCValue> length(jsc_value_object_get_property(m_value, "length"));
        // Counted in UTF-16 code units, as JavaScript does, not in UTF-8 bytes: "é" has length 1
        // here, while whole() returns two bytes.
        return length && jsc_value_is_number(length.get()) ? static_cast<std::size_t>(jsc_value_to_double(length.get())) : 0;
    }

    std::optional<std::size_t> find(std::string_view needle) const override
    {
        // A string_view need not end in a null character, which the C call requires, so the needle
        // is copied.
        std::string const text(needle);
        GObjectPtr<JSCValue> at(jsc_value_object_invoke_method(m_value, "indexOf", G_TYPE_STRING, text.c_str(), G_TYPE_NONE));
        if (!at || !jsc_value_is_number(at.get()))
            return std::nullopt;
        double const position = jsc_value_to_double(at.get());
        // indexOf answers -1 when there is no match. A found position is in the same UTF-16 units
        // that slice takes.
        if (position < 0)
            return std::nullopt;
        return static_cast<std::size_t>(position);
    }

    std::string slice(std::size_t start, std::size_t count) const override
    {
        // substr takes a start and a count, not two positions: on "abcdef", slice(2, 3) gives
        // "cde" and slice(4, 9) gives "ef". The casts matter because variadic arguments must
        // really be doubles to match G_TYPE_DOUBLE.
        GObjectPtr<JSCValue> part(jsc_value_object_invoke_method(m_value, "substr", G_TYPE_DOUBLE, static_cast<double>(start),
            G_TYPE_DOUBLE, static_cast<double>(count), G_TYPE_NONE));
        return part ? text(part.get()) : std::string();
    }

    std::string whole() const override { return text(m_value); }

private:
    static std::string text(JSCValue* value)
    {
        GCharPtr converted(jsc_value_to_string(value));
        return converted ? converted.get() : "";
    }

    // Borrowed without taking a reference, so this object must not outlive the value.
    JSCValue* m_value;
};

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
    // Lives on the stack, so the handler must copy out any text it needs after returning.
    JscPostedText const message(value);
    guardCallback("a script message", [&] { target->handler(message); });
}

void freeTarget(gpointer data, GClosure*)
{
    auto* target = static_cast<MessageTarget*>(data);
    // The registered location lies inside the target, so it is withdrawn before the delete;
    // otherwise GObject would later write null into freed memory. A null pointer means that
    // GObject has already cleared it.
    if (target->webView)
        g_object_remove_weak_pointer(G_OBJECT(target->webView), reinterpret_cast<gpointer*>(&target->webView));
    delete target;
}

}

Result<void> registerScriptMessageHandler(WebKitUserContentManager* manager, WebKitWebView* webView, shell::ScriptMessageRegistration registration)
{
    // The manager is asked last, so an empty name or handler registers nothing.
    if (registration.name.empty() || !registration.handler || !webkit_user_content_manager_register_script_message_handler(manager, registration.name.c_str()))
        return fail("Failed to register script message handler: " + registration.name);
    auto* target = new MessageTarget { std::move(registration.handler), webView };
    g_object_add_weak_pointer(G_OBJECT(webView), reinterpret_cast<gpointer*>(&target->webView));
    // The detail after the colons limits the connection to one name: "ipc" would give
    // "script-message-received::ipc".
    std::string const signal = "script-message-received::" + registration.name;
    g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(onScriptMessage), target, freeTarget, GConnectFlags(0));
    return {};
}

}
