// A stand-in for the desktop's settings portal on the session bus given in the environment: it
// answers Read and ReadOne for org.freedesktop.appearance color-scheme, and each line on its
// standard input ("0", "1" or "2") sets that value and announces it with SettingChanged. It
// prints "ready" once it owns the portal's name.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Runs everything on one main loop in one thread: main connects to the bus, registers the object,
// requests the name and then waits, while method calls and input lines arrive as callbacks. They
// share the current value and the connection without a lock. The XML below decides which calls,
// signatures and properties GDBus lets through to the handlers.
constexpr char kIntrospection[] = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

guint32 colorScheme = 0;
GDBusConnection* connection = nullptr;

void onMethodCall(GDBusConnection*, char const*, char const*, char const*, char const* method, GVariant* parameters,
    GDBusMethodInvocation* invocation, gpointer)
{
    char const* nameSpace = nullptr;
    char const* key = nullptr;
    // The "&s" formats borrow the strings from the parameters, so neither is freed here.
    g_variant_get(parameters, "(&s&s)", &nameSpace, &key);
    if (std::strcmp(nameSpace, "org.freedesktop.appearance") != 0 || std::strcmp(key, "color-scheme") != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound", "no such setting");
        return;
    }
    // The new value is floating, and whichever container wraps it takes ownership. With a value of
    // 1, ReadOne answers (<uint32 1>) and Read (<<uint32 1>>).
    GVariant* value = g_variant_new_uint32(colorScheme);
    // The older Read wraps the value in one more variant.
    if (std::strcmp(method, "Read") == 0)
        value = g_variant_new_variant(value);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

// Needs no check of the property's name, since the XML declares just one.
GVariant* onGetProperty(GDBusConnection*, char const*, char const*, char const*, char const*, GError**, gpointer)
{
    return g_variant_new_uint32(2);
}

gboolean onInput(GIOChannel* channel, GIOCondition, gpointer)
{
    char* line = nullptr;
    // End of input or a read error ends the process, so it goes away when the writer closes the
    // pipe.
    if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        std::exit(0);
    }
    // Stored before the signal goes out, so a client that reads on hearing it gets the new value.
    colorScheme = guint32(std::atoi(line));
    g_free(line);
    g_dbus_connection_emit_signal(connection, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
        "SettingChanged", g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(colorScheme)), nullptr);
    // Emitting only queues the message; without the flush, an exit at the next end of input could
    // lose it.
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    return G_SOURCE_CONTINUE;
}

void onNameAcquired(GDBusConnection*, char const*, gpointer)
{
    std::puts("ready");
    std::fflush(stdout);
}

}

int main(int argc, char** argv)
{
    if (argc > 1)
        colorScheme = guint32(std::atoi(argv[1]));
    GError* error = nullptr;
    connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static GDBusInterfaceVTable const vtable { onMethodCall, onGetProperty, nullptr, {} };
    g_dbus_connection_register_object(connection, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable, nullptr, nullptr, nullptr);
    // Requested after the object is registered, so whoever sees the name can already call it.
    // Without flags, a name held by another owner leaves this request queued and "ready"
    // unprinted.
    g_bus_own_name_on_connection(connection, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE, onNameAcquired, nullptr, nullptr, nullptr);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP), onInput, nullptr);
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
