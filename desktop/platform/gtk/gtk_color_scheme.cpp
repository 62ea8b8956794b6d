/*
 * Follows the desktop's dark or light preference through the settings portal on the session bus
 * and tells subscribers when it changes. Construction starts an asynchronous chain: once the proxy
 * is ready, change signals are connected and the current value is requested. Read replies and
 * later signals both end in update(), which stores the preference and runs the callbacks.
 * Destruction cancels whatever is pending, so the callbacks check for failure before they touch
 * the object.
 */
#include "platform/gtk/gtk_color_scheme.h"

#include "platform/gtk/callback_guard.h"

#include <cstring>

namespace quorvel::gtk {

namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kSettingsInterface[] = "org.freedesktop.portal.Settings";
constexpr char kAppearance[] = "org.freedesktop.appearance";
constexpr char kColorScheme[] = "color-scheme";

// Variants may come wrapped in variants, more than once with the older Read method.
GVariant* unwrap(GVariant* value)
{
    // Takes a reference of its own, so each round can release the wrapper it leaves and the
    // caller's reference stays intact. The caller must release the result. A number inside two
    // variants takes two rounds.
    g_variant_ref(value);
    while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    return value;
}

}

GtkColorSchemePortal& GtkColorSchemePortal::instance()
{
    // Created on the first call, which also starts the connection to the portal.
    static GtkColorSchemePortal portal;
    return portal;
}

GtkColorSchemePortal::GtkColorSchemePortal()
    : m_cancellable(g_cancellable_new())
{
    g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr, kPortalName, kPortalPath,
        kSettingsInterface, m_cancellable, onProxyReady, this);
}

GtkColorSchemePortal::~GtkColorSchemePortal()
{
    // Pending calls see the cancellation and no longer touch this object.
    g_cancellable_cancel(m_cancellable);
    g_object_unref(m_cancellable);
    if (m_proxy) {
        // The proxy can outlive this reference to it, so the handler that carries `this` has to go
        // first.
        g_signal_handlers_disconnect_by_data(m_proxy, this);
        g_object_unref(m_proxy);
    }
}

int GtkColorSchemePortal::subscribe(std::function<void()> changed)
{
    // Numbers go up and are not reused, so unsubscribing twice cannot remove a later subscriber.
    int const subscription = m_nextSubscription++;
    m_subscribers.emplace(subscription, std::move(changed));
    return subscription;
}

void GtkColorSchemePortal::unsubscribe(int subscription)
{
    m_subscribers.erase(subscription);
}

void GtkColorSchemePortal::onProxyReady(GObject*, GAsyncResult* result, gpointer self)
{
    g_autoptr(GError) error = nullptr;
    GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, &error);
    // Without a session bus there is no portal, and the preference stays unknown.
    if (!proxy)
        return;
    // Converted only after the check above: a cancelled call yields no proxy, and by then the
    // object may be gone.
    auto* portal = static_cast<GtkColorSchemePortal*>(self);
    portal->m_proxy = proxy;
    // Connected before the read is sent, so a change made while the reply is on its way is not
    // missed.
    g_signal_connect(proxy, "g-signal", G_CALLBACK(onSignal), portal);
    portal->read("ReadOne");
}

void GtkColorSchemePortal::read(char const* method)
{
    g_dbus_proxy_call(m_proxy, method, g_variant_new("(ss)", kAppearance, kColorScheme), G_DBUS_CALL_FLAGS_NONE, -1, m_cancellable,
        onRead, this);
}

void GtkColorSchemePortal::onRead(GObject* source, GAsyncResult* result, gpointer self)
{
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, &error);
    // Has to come before `self` is used, because cancellation means the object is being or has
    // been destroyed.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return;
    auto* portal = static_cast<GtkColorSchemePortal*>(self);
    if (!reply) {
        // Portals before version 2 of the interface have only Read.
        if (!portal->m_triedLegacyRead) {
            // Set before the retry so that a failing Read ends here instead of being sent again
            // and again.
            portal->m_triedLegacyRead = true;
            portal->read("Read");
        }
        return;
    }
    if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)")))
        return;
    g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
    portal->update(value);
}

void GtkColorSchemePortal::onSignal(GDBusProxy*, char const*, char const* signal, GVariant* parameters, gpointer self)
{
    if (std::strcmp(signal, "SettingChanged") != 0 || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
        return;
    char const* nameSpace = nullptr;
    char const* key = nullptr;
    g_autoptr(GVariant) value = nullptr;
    // The "&s" strings point into `parameters` and are not freed; "v" hands over a new reference,
    // which g_autoptr releases.
    g_variant_get(parameters, "(&s&sv)", &nameSpace, &key, &value);
    if (std::strcmp(nameSpace, kAppearance) == 0 && std::strcmp(key, kColorScheme) == 0)
        static_cast<GtkColorSchemePortal*>(self)->update(value);
}

void GtkColorSchemePortal::update(GVariant* wrapped)
{
    g_autoptr(GVariant) value = unwrap(wrapped);
    // Stays empty for a value of another type and for numbers other than 1 and 2, so 0 and 3 both
    // count as no preference.
    std::optional<Theme> preference;
    // 0: no preference, 1: prefer dark, 2: prefer light.
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
        switch (g_variant_get_uint32(value)) {
        case 1:
            preference = Theme::Dark;
            break;
        case 2:
            preference = Theme::Light;
            break;
        default:
            break;
        }
    }
    // A read reply and a signal can report the same value; subscribers hear only of a difference.
    if (preference == m_preference)
        return;
    m_preference = preference;
    guardCallback("the desktop's colour scheme change", [&] {
        // Iterates over a copy because a callback may subscribe or unsubscribe, which would
        // invalidate the loop over the original. One removed during the round is still called in
        // it, and one added waits for the next change. An exception ends the round for those not
        // yet called.
        auto const subscribers = m_subscribers;
        for (auto const& [subscription, changed] : subscribers)
            changed();
    });
}

}
