// The status area over the session bus: each tray icon is a StatusNotifierItem with its menu as a
// dbusmenu, on a bus connection of its own, so that the desktop sees the icon go when its
// connection closes. Everything here runs on the main thread, in the default main context the
// toolkit's loop runs.
#include "plugins/tray/dbus_menu_layout.h"
#include "plugins/tray/tray_icon.h"

#include <gio/gio.h>

#include <unistd.h>

#include <atomic>
#include <string>

namespace quorvel::plugins::tray {

namespace {

// The same text serves as the watcher's bus name and as its interface name in the registration
// call.
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";
// The item's Menu property hands this path to the desktop, so the menu object has to be registered
// under the same one.
constexpr char kMenuPath[] = "/MenuBar";
constexpr int kRegisterTimeoutMs = 5000;

// GDBus checks incoming calls against these signatures before it runs the callbacks, which is why
// the handlers below unpack their parameters without testing the types. The property getters are
// bound by it too: each has to return exactly the type declared here. A method added here also
// needs a branch in itemCall or menuMethod.
constexpr char kIntrospection[] = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewMenu"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>
)xml";

// Parsed on the first call and never freed. The interface descriptions looked up in it belong to
// it, and every icon uses the same ones.
GDBusNodeInfo* introspection()
{
    static GDBusNodeInfo* const info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return info;
}

// Texts from pages reach the bus, which takes only UTF-8.
GVariant* text(std::string const& value)
{
    // Because the length is passed, a zero byte inside the text fails this check as well, so the
    // text is repaired instead of being cut short there. The repair puts U+FFFD in place of what
    // is invalid: "a", a stray 0xFF and "b" become "a", U+FFFD, "b".
    if (g_utf8_validate(value.data(), gssize(value.size()), nullptr))
        return g_variant_new_string(value.c_str());
    g_autofree gchar* valid = g_utf8_make_valid(value.data(), gssize(value.size()));
    return g_variant_new_string(valid);
}

GVariant* bytes(std::vector<std::uint8_t> const& data)
{
    // The bytes are copied into the variant, so `data` may go afterwards. The result is a floating
    // reference, as with the other helpers here: the container or call it is passed to takes it
    // over.
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data.data(), data.size(), 1);
}

// The list holds one image, or none without an icon. The builder knows its type from the start, so
// even the empty list goes out as a(iiay).
GVariant* pixmaps(std::optional<WindowIcon> const& icon)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    if (icon)
        g_variant_builder_add(&builder, "(ii@ay)", gint32(icon->width), gint32(icon->height), bytes(networkOrderArgb(*icon)));
    return g_variant_builder_end(&builder);
}

// The bus type follows from the held C++ type alone. A property such as toggle-state therefore has
// to be stored as a std::int32_t; stored as a bool it would go out with the type b instead of i.
GVariant* value(DbusMenuValue const& property)
{
    return std::visit(
        [](auto const& held) -> GVariant* {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::string>) {
                return text(held);
            } else if constexpr (std::is_same_v<Held, bool>) {
                return g_variant_new_boolean(held);
            } else if constexpr (std::is_same_v<Held, std::int32_t>) {
                return g_variant_new_int32(held);
            } else if constexpr (std::is_same_v<Held, std::vector<std::uint8_t>>) {
                return bytes(held);
            } else {
                // What remains is the shortcut, a list of lists of key names. Each inner list is
                // finished before it is added to the outer one.
                GVariantBuilder lists;
                g_variant_builder_init(&lists, G_VARIANT_TYPE("aas"));
                for (auto const& keys : held) {
                    GVariantBuilder names;
                    g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
                    for (auto const& key : keys)
                        g_variant_builder_add_value(&names, text(key));
                    g_variant_builder_add_value(&lists, g_variant_builder_end(&names));
                }
                return g_variant_builder_end(&lists);
            }
        },
        property);
}

GVariant* properties(DbusMenuProperties const& all)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    for (auto const& [name, property] : all)
        g_variant_builder_add(&builder, "{sv}", name.c_str(), value(property));
    return g_variant_builder_end(&builder);
}

// A D-Bus type cannot contain itself, so each child is wrapped in a variant and the children
// travel as av. The recursion goes as deep as the layout does, and an entry without children
// carries an empty list.
GVariant* entry(DbusMenuEntry const& layout)
{
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    for (auto const& child : layout.children)
        g_variant_builder_add(&children, "v", entry(child));
    return g_variant_new("(i@a{sv}@av)", layout.id, properties(layout.properties), g_variant_builder_end(&children));
}

std::vector<std::string> names(GVariant* list)
{
    std::vector<std::string> all;
    GVariantIter iter;
    g_variant_iter_init(&iter, list);
    gchar const* name = nullptr;
    // The & in the format lends a pointer into the variant instead of a copy, so each name is
    // copied into a string that can outlive `list`.
    while (g_variant_iter_next(&iter, "&s", &name))
        all.emplace_back(name);
    return all;
}

std::vector<std::int32_t> numbers(GVariant* list)
{
    gsize count = 0;
    // For an empty array the count is 0 and the vector comes out empty, which
    // DbusMenuLayout::properties takes as a request for every entry.
    auto const* ids = static_cast<gint32 const*>(g_variant_get_fixed_array(list, &count, sizeof(gint32)));
    return std::vector<std::int32_t>(ids, ids + count);
}

// Together with the process id this gives each icon its own bus name: in process 4711 the second
// icon asks for org.kde.StatusNotifierItem-4711-2.
std::atomic<unsigned> nextItemNumber { 1 };

// One icon on the bus. Callbacks reach it through a weak reference, so that a reply or a call
// arriving after the icon went finds nothing.
class Exported : public std::enable_shared_from_this<Exported> {
public:
    Exported(std::shared_ptr<TrayIconState const> state, StatusItemHandlers handlers)
        : m_state(std::move(state))
        , m_handlers(std::move(handlers))
        , m_busName("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(nextItemNumber++))
        , m_cancellable(g_cancellable_new())
    {
    }

    ~Exported()
    {
        // Ends a connection attempt or a registration call still under way. Their callbacks run
        // even so, after this object is gone, and so must not rely on it.
        g_cancellable_cancel(m_cancellable);
        g_object_unref(m_cancellable);
        // The ids are 0 when the icon goes before it was connected. The watch and the name are
        // given up while the connection is still there, and each registration dropped also frees,
        // through `forget`, the weak reference that was handed over with it.
        if (m_watch)
            g_bus_unwatch_name(m_watch);
        if (m_owner)
            g_bus_unown_name(m_owner);
        if (m_connection) {
            for (auto registration : { m_itemRegistration, m_menuRegistration }) {
                if (registration)
                    g_dbus_connection_unregister_object(m_connection, registration);
            }
            // Closing the connection takes the icon off the desktop: the watcher sees its name go.
            g_dbus_connection_close(m_connection, nullptr, nullptr, nullptr);
            g_object_unref(m_connection);
        }
    }

    // Kept apart from the constructor because weakSelf needs an object that a shared_ptr already
    // owns; before that the weak reference would be empty and the callback would find nothing.
    // Only the address lookup blocks. The connection itself is made in the background and arrives
    // in `connected`.
    void connect()
    {
        g_autoptr(GError) error = nullptr;
        g_autofree gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        // Without a session bus there is no status area: the icon exists and shows nowhere.
        if (!address)
            return;
        g_dbus_connection_new_for_address(address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr,
            m_cancellable, &Exported::connected, weakSelf());
    }

    // Apart from the status, a signal only says that something changed, and the desktop then reads
    // the new value through itemProperty or GetLayout. The shared state therefore has to hold the
    // new value before this is called.
    void changed(TrayChange what)
    {
        switch (what) {
        case TrayChange::Icon:
            emitItemSignal("NewIcon", nullptr);
            break;
        case TrayChange::Title:
            emitItemSignal("NewTitle", nullptr);
            break;
        case TrayChange::Tooltip:
            emitItemSignal("NewToolTip", nullptr);
            break;
        case TrayChange::Status:
            emitItemSignal("NewStatus", g_variant_new("(s)", status()));
            break;
        // The interface declares no signal for ItemIsMenu; a reader gets the current value
        // whenever it asks for the property.
        case TrayChange::ItemIsMenu:
        case TrayChange::Unseen:
            break;
        case TrayChange::Menu:
            // Counted even without a connection, so that the first GetLayout answers with the
            // right number. The count starts at 1, so the first menu change announces 2, and later
            // layouts carry that same 2. The parent 0 in the signal is the root: the whole menu is
            // to be read again.
            ++m_revision;
            if (m_connection)
                g_dbus_connection_emit_signal(m_connection, nullptr, kMenuPath, kMenuInterface, "LayoutUpdated",
                    g_variant_new("(ui)", m_revision, 0), nullptr);
            break;
        }
    }

private:
    using Weak = std::weak_ptr<Exported>;

    // Each registration gets a weak reference of its own on the heap, because each frees its own
    // through `forget`; a shared one would be freed more than once. What `held` returns is null
    // once the icon is gone, and otherwise keeps the icon alive until the callback ends.
    Weak* weakSelf() { return new Weak(weak_from_this()); }
    static void forget(gpointer data) { delete static_cast<Weak*>(data); }
    static std::shared_ptr<Exported> held(gpointer data) { return static_cast<Weak*>(data)->lock(); }

    // A hidden icon stays on the bus and reports itself as Passive, so showing it again needs no
    // new registration.
    char const* status() const { return m_state->visible ? "Active" : "Passive"; }

    void emitItemSignal(char const* name, GVariant* parameters)
    {
        if (!m_connection) {
            // Normally the emit call takes over the floating variant. With no call to do so, it is
            // claimed here and released at once, or it would leak.
            if (parameters)
                g_variant_unref(g_variant_ref_sink(parameters));
            return;
        }
        g_dbus_connection_emit_signal(m_connection, nullptr, kItemPath, kItemInterface, name, parameters, nullptr);
    }

    static void connected(GObject*, GAsyncResult* result, gpointer data)
    {
        g_autoptr(GError) error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
        // The callback also runs when the attempt failed or was cancelled, so the weak reference
        // is freed before any of the returns below.
        auto self = held(data);
        forget(data);
        if (!connection)
            return;
        // The icon went while the connection was being made. Its destructor knew of no connection,
        // so this is the only place left to close it.
        if (!self) {
            g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
            g_object_unref(connection);
            return;
        }
        self->m_connection = connection;
        self->exportObjects();
    }

    // Both objects are registered before the name is asked for, so that they are in place by the
    // time the watcher hears of the icon. The answers about the name and the watcher come later
    // from the main loop, in either order.
    void exportObjects()
    {
        // The empty third slot is the property setter: the properties in the introspection data
        // are all read-only.
        static GDBusInterfaceVTable const itemTable { &Exported::itemCall, &Exported::itemProperty, nullptr, {} };
        static GDBusInterfaceVTable const menuTable { &Exported::menuCall, &Exported::menuProperty, nullptr, {} };
        auto* info = introspection();
        m_itemRegistration = g_dbus_connection_register_object(m_connection, kItemPath, g_dbus_node_info_lookup_interface(info, kItemInterface),
            &itemTable, weakSelf(), &Exported::forget, nullptr);
        m_menuRegistration = g_dbus_connection_register_object(m_connection, kMenuPath, g_dbus_node_info_lookup_interface(info, kMenuInterface),
            &menuTable, weakSelf(), &Exported::forget, nullptr);
        // Without queueing, a name that is already taken is reported through nameLost instead of
        // leaving the request waiting for its owner to let go.
        m_owner = g_bus_own_name_on_connection(m_connection, m_busName.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, &Exported::nameAcquired,
            &Exported::nameLost, weakSelf(), &Exported::forget);
        m_watch = g_bus_watch_name_on_connection(m_connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, &Exported::watcherAppeared,
            &Exported::watcherVanished, weakSelf(), &Exported::forget);
    }

    static void nameAcquired(GDBusConnection*, gchar const*, gpointer data)
    {
        if (auto self = held(data)) {
            // Settled means that the bus has answered, owned that the answer was yes. Registration
            // waits for the first and chooses what to send by the second.
            self->m_nameSettled = true;
            self->m_nameOwned = true;
            self->registerWithWatcher();
        }
    }

    static void nameLost(GDBusConnection*, gchar const*, gpointer data)
    {
        // Refused the name (a bus that allows no such names): the watcher is given the object's
        // path instead and takes the connection's own name with it.
        if (auto self = held(data); self && !self->m_nameSettled) {
            // Only a refusal that comes as the first answer gets this far. A loss reported later,
            // such as when the connection closes, does not register the icon again.
            self->m_nameSettled = true;
            self->registerWithWatcher();
        }
    }

    static void watcherAppeared(GDBusConnection*, gchar const*, gchar const*, gpointer data)
    {
        if (auto self = held(data)) {
            // GDBus also reports a watcher that was already running when the watch began, so no
            // separate query is needed at the start.
            self->m_watcherPresent = true;
            self->registerWithWatcher();
        }
    }

    static void watcherVanished(GDBusConnection*, gchar const*, gpointer data)
    {
        if (auto self = held(data))
            self->m_watcherPresent = false;
    }

    // Each watcher that appears is told of the icon; a watcher that restarts forgets it.
    void registerWithWatcher()
    {
        // The answer about the name and the arrival of the watcher both lead here, and whichever
        // comes second gets through. If the watcher comes first, its call stops at the unsettled
        // name, and nameAcquired or nameLost then completes the registration.
        if (!m_watcherPresent || !m_nameSettled || !m_connection)
            return;
        // Either org.kde.StatusNotifierItem-4711-1, for example, or the path /StatusNotifierItem
        // when the bus refused the name.
        auto const service = m_nameOwned ? m_busName : std::string(kItemPath);
        g_dbus_connection_call(m_connection, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
            g_variant_new("(s)", service.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, kRegisterTimeoutMs, m_cancellable, &Exported::registered,
            nullptr);
    }

    static void registered(GObject* source, GAsyncResult* result, gpointer)
    {
        // A watcher that refuses leaves the icon unshown; there is nobody to tell.
        g_autoptr(GError) error = nullptr;
        // Finishing the call collects the reply or the error, and both are freed on return. Only
        // `source` is used, so this works after the icon has gone and needs no weak reference.
        g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    }

    static void itemCall(GDBusConnection*, gchar const*, gchar const*, gchar const*, gchar const* method, GVariant* parameters,
        GDBusMethodInvocation* invocation, gpointer data)
    {
        // This reference keeps the object alive to the end of the call, even when a handler drops
        // the icon in the middle of it.
        auto self = held(data);
        if (!self) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownObject", "the icon is gone");
            return;
        }
        std::string const name = method;
        // Answered first: the handlers may take the icon away.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (name == "Scroll") {
            gint32 delta = 0;
            gchar const* orientation = nullptr;
            g_variant_get(parameters, "(i&s)", &delta, &orientation);
            // The orientation is compared without regard to case; any text other than "horizontal"
            // gives false.
            self->input(TrayScroll { delta, g_ascii_strcasecmp(orientation, "horizontal") == 0 });
        } else if (name != "ProvideXdgActivationToken") {
            gint32 x = 0;
            gint32 y = 0;
            g_variant_get(parameters, "(ii)", &x, &y);
            // The three remaining methods share the signature (ii). ContextMenu is what is left
            // after the two names tested, so it counts as the right button.
            auto const button = name == "Activate" ? MouseButton::Left : name == "SecondaryActivate" ? MouseButton::Middle : MouseButton::Right;
            self->input(TrayClick { button, x, y });
        }
    }

    void input(TrayInput const& what)
    {
        if (m_handlers.input)
            m_handlers.input(what);
    }

    // Reads the shared state at each request, so no copy here can go stale. GDBus expects a null
    // result to come with `error` set, as for an icon that is gone.
    static GVariant* itemProperty(GDBusConnection*, gchar const*, gchar const*, gchar const*, gchar const* property, GError** error,
        gpointer data)
    {
        auto self = held(data);
        if (!self) {
            g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "the icon is gone");
            return nullptr;
        }
        auto const& state = *self->m_state;
        std::string const name = property;
        if (name == "Category")
            return g_variant_new_string("ApplicationStatus");
        if (name == "Id")
            return text(state.id);
        if (name == "Title")
            return text(state.title);
        if (name == "Status")
            return g_variant_new_string(self->status());
        if (name == "WindowId")
            return g_variant_new_int32(0);
        if (name == "Menu")
            return g_variant_new_object_path(kMenuPath);
        // The flag alone is not enough: without a menu the answer is false, as there would be
        // nothing to open.
        if (name == "ItemIsMenu")
            return g_variant_new_boolean(state.showMenuOnLeftClick && state.menu);
        if (name == "IconPixmap")
            return pixmaps(state.icon);
        // No overlay or attention image is offered, but the value still has to have the declared
        // type.
        if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
            return pixmaps(std::nullopt);
        // The four fields are an icon name, icon images, a title and a longer text. The tooltip
        // goes in as the title and the others stay empty.
        if (name == "ToolTip")
            return g_variant_new("(s@a(iiay)@ss)", "", pixmaps(std::nullopt), text(state.tooltip), "");
        // IconThemePath, IconName, OverlayIconName, AttentionIconName, AttentionMovieName.
        return g_variant_new_string("");
    }

    static void menuCall(GDBusConnection*, gchar const*, gchar const*, gchar const*, gchar const* method, GVariant* parameters,
        GDBusMethodInvocation* invocation, gpointer data)
    {
        auto self = held(data);
        if (!self) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownObject", "the icon is gone");
            return;
        }
        self->menuMethod(method, parameters, invocation);
    }

    // Every branch answers the invocation exactly once, by a value or by an error; a caller left
    // without an answer would wait until its own timeout. A new branch has to keep to this, early
    // returns included.
    void menuMethod(std::string const& method, GVariant* parameters, GDBusMethodInvocation* invocation)
    {
        auto const& menu = m_state->menu;
        if (method == "GetLayout") {
            gint32 parent = 0;
            gint32 depth = -1;
            g_autoptr(GVariant) wanted = nullptr;
            // With @ the variant comes with a reference of its own, which g_autoptr releases on
            // the early return as well.
            g_variant_get(parameters, "(ii@as)", &parent, &depth, &wanted);
            // The menu is laid out as it is now, not as it was at the last signal. This also
            // renews the numbers by which Event finds its nodes.
            auto layout = m_layout.layout(menu, parent, depth, names(wanted));
            if (!layout)
                return invalidId(invocation, parent);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", m_revision, entry(*layout)));
        } else if (method == "GetGroupProperties") {
            g_autoptr(GVariant) ids = nullptr;
            g_autoptr(GVariant) wanted = nullptr;
            g_variant_get(parameters, "(@ai@as)", &ids, &wanted);
            GVariantBuilder builder;
            g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
            // Ids without an entry are left out of the answer instead of being refused, and an
            // empty id list brings the whole menu.
            for (auto const& [id, found] : m_layout.properties(menu, numbers(ids), names(wanted)))
                g_variant_builder_add(&builder, "(i@a{sv})", id, properties(found));
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&builder)));
        } else if (method == "GetProperty") {
            gint32 id = 0;
            gchar const* name = nullptr;
            g_variant_get(parameters, "(i&s)", &id, &name);
            // An unknown id gives an empty list, while an existing entry that lacks the property
            // gives an entry with an empty map. That difference decides which of the two errors is
            // sent.
            auto found = m_layout.properties(menu, { id }, { name });
            if (found.empty())
                return invalidId(invocation, id);
            auto property = found.front().second.find(name);
            if (property == found.front().second.end())
                return g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.UnknownProperty", name);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value(property->second)));
        } else if (method == "Event") {
            gint32 id = 0;
            gchar const* event = nullptr;
            g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
            auto node = m_layout.node(menu, id);
            // The root is exempt because 0 finds no node when the icon has no menu or none has
            // been laid out yet. Such an event is answered normally and has no further effect.
            if (!node && id != 0)
                return invalidId(invocation, id);
            std::string const kind = event;
            // The answer goes out before the handler runs, as in itemCall. `node` is an owning
            // pointer, so it stays valid even if the handler changes the menu.
            g_dbus_method_invocation_return_value(invocation, nullptr);
            if (kind == "clicked" && node)
                chosen(node);
        } else if (method == "EventGroup") {
            g_autoptr(GVariantIter) events = nullptr;
            g_variant_get(parameters, "(a(isvu))", &events);
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            // Clicks are collected first and acted on after the answer, so a handler that changes
            // the menu cannot alter how the other ids are looked up. If 3, 99 and 5 are clicked
            // and 99 is unknown, the answer lists 99, and then 3 and 5 are chosen in that order.
            std::vector<std::shared_ptr<bridge::MenuNode>> clicked;
            gint32 id = 0;
            gchar const* event = nullptr;
            while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
                auto node = m_layout.node(menu, id);
                if (!node && id != 0)
                    g_variant_builder_add(&errors, "i", id);
                else if (node && std::string_view(event) == "clicked")
                    clicked.push_back(std::move(node));
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
            for (auto const& node : clicked)
                chosen(node);
        } else if (method == "AboutToShow") {
            // Menu changes are announced by LayoutUpdated when they happen, so nothing needs
            // refreshing just before the menu opens.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
        } else if (method == "AboutToShowGroup") {
            // Both lists are empty: no submenu needs an update and no id is reported as wrong.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
        } else {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method.c_str());
        }
    }

    static void invalidId(GDBusMethodInvocation* invocation, gint32 id)
    {
        g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.InvalidId",
            ("no menu entry " + std::to_string(id)).c_str());
    }

    void chosen(std::shared_ptr<bridge::MenuNode> const& node)
    {
        if (m_handlers.menuItemChosen)
            m_handlers.menuItemChosen(node);
    }

    // The answers are constants, so unlike itemProperty this needs neither the icon nor an error.
    // What is left at the end is IconThemePath, which is a list of strings on the menu but a
    // single string on the item.
    static GVariant* menuProperty(GDBusConnection*, gchar const*, gchar const*, gchar const*, gchar const* property, GError**, gpointer)
    {
        std::string const name = property;
        if (name == "Version")
            return g_variant_new_uint32(3);
        if (name == "TextDirection")
            return g_variant_new_string("ltr");
        if (name == "Status")
            return g_variant_new_string("normal");
        return g_variant_new_array(G_VARIANT_TYPE_STRING, nullptr, 0);
    }

    // Shared and read-only here: whoever changes the state does so elsewhere and then calls
    // `changed`.
    std::shared_ptr<TrayIconState const> m_state;
    StatusItemHandlers m_handlers;
    std::string const m_busName;
    GCancellable* m_cancellable = nullptr;
    GDBusConnection* m_connection = nullptr;
    guint m_itemRegistration = 0;
    guint m_menuRegistration = 0;
    guint m_owner = 0;
    guint m_watch = 0;
    // False until the bus has answered the request for the name, whichever way.
    bool m_nameSettled = false;
    bool m_nameOwned = false;
    bool m_watcherPresent = false;
    guint32 m_revision = 1;
    // Kept from call to call, so that an id handed out by GetLayout still leads to the same node
    // when Event brings it back.
    DbusMenuLayout m_layout;
};

// Holds the one lasting reference to the icon, since the bus callbacks have only weak ones.
// Destroying this item therefore runs the destructor of Exported, which takes the icon off the
// bus.
class StatusNotifierItem final : public StatusItem {
public:
    explicit StatusNotifierItem(std::shared_ptr<Exported> exported)
        : m_exported(std::move(exported))
    {
    }
    void changed(TrayChange what) override { m_exported->changed(what); }

private:
    std::shared_ptr<Exported> m_exported;
};

class StatusNotifierArea final : public StatusArea {
public:
    // Returns an item at once, even while the connection is still being made or when there is no
    // session bus. Changes made before the connection stands send no signal but are not lost,
    // because the properties are read from `state` when the desktop asks.
    std::unique_ptr<StatusItem> show(std::shared_ptr<TrayIconState const> state, StatusItemHandlers handlers) override
    {
        auto exported = std::make_shared<Exported>(std::move(state), std::move(handlers));
        exported->connect();
        return std::make_unique<StatusNotifierItem>(std::move(exported));
    }
};

}

std::unique_ptr<StatusArea> makeStatusNotifierArea()
{
    return std::make_unique<StatusNotifierArea>();
}

}
