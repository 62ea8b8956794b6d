#include "platform/gtk/gtk_single_instance.h"

#include "platform/gtk/callback_guard.h"

namespace quorvel::gtk {

namespace {

bool isShownAndNotMinimised(GtkWindow* window)
{
    if (!gtk_widget_get_visible(GTK_WIDGET(window)))
        return false;
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    return !native || !(gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED);
}

}

// Registering the first instance starts the toolkit's side of the application. Under a session
// manager that keeps the client path the manager hands out, which the toolkit frees only when the
// session ends, never when the application ends otherwise (34 bytes, allocated in toolkit frames
// without names); the sanitised build's leak suppressions name this function instead. Nothing of
// ours is connected to what registering emits. The answer is converted after the call, so that the
// call stays a frame of its own; and it is not local to this file, so that its name stays in an
// installed (stripped) executable's symbol table.
bool registerGtkApplication(GApplication*);

[[gnu::noinline]] bool registerGtkApplication(GApplication* application)
{
    return g_application_register(application, nullptr, nullptr) != FALSE;
}

GtkSingleInstance::~GtkSingleInstance()
{
    if (m_application)
        g_signal_handlers_disconnect_by_data(m_application.get(), this);
}

shell::InstanceRole GtkSingleInstance::claim(std::string const& identifier, shell::ReopenHandler reopen)
{
    m_reopen = std::move(reopen);
    // A bus that is there but refuses the name must not keep the application from starting: it
    // then runs as a process of its own. Without any session bus GLib already does that.
    if (!registerAs(identifier, G_APPLICATION_DEFAULT_FLAGS) && !registerAs(identifier, G_APPLICATION_NON_UNIQUE))
        return shell::InstanceRole::Primary;

    auto* application = G_APPLICATION(m_application.get());
    if (!g_application_get_is_remote(application))
        return shell::InstanceRole::Primary;
    // The running process gets the activation (with this launch's startup notification, so the
    // desktop lets it raise its window); the call goes out before this process ends.
    g_application_activate(application);
    if (GDBusConnection* bus = g_application_get_dbus_connection(application))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return shell::InstanceRole::Secondary;
}

bool GtkSingleInstance::registerAs(std::string const& identifier, GApplicationFlags flags)
{
    if (!m_application) {
        m_application.reset(gtk_application_new(identifier.c_str(), flags));
        // Registered with the desktop's session manager, the application ends with the session.
        g_object_set(m_application.get(), "register-session", TRUE, nullptr);
        g_signal_connect(m_application.get(), "activate", G_CALLBACK(onActivate), this);
    } else {
        g_application_set_flags(G_APPLICATION(m_application.get()), flags);
    }
    return registerGtkApplication(G_APPLICATION(m_application.get()));
}

void GtkSingleInstance::addWindow(GtkWindow* window)
{
    if (m_application && g_application_get_is_registered(G_APPLICATION(m_application.get())))
        gtk_application_add_window(m_application.get(), window);
}

void GtkSingleInstance::run()
{
    if (!m_application) {
        gtk_main();
        return;
    }
    auto* application = G_APPLICATION(m_application.get());
    // The windows come and go with the shell's own decisions; the loop ends only at quit().
    g_application_hold(application);
    // No arguments: nothing on the command line changes the application.
    g_application_run(application, 0, nullptr);
    g_application_release(application);
}

void GtkSingleInstance::quit()
{
    if (m_application)
        g_application_quit(G_APPLICATION(m_application.get()));
    else
        gtk_main_quit();
}

void GtkSingleInstance::onActivate(GApplication*, gpointer self)
{
    auto* instance = static_cast<GtkSingleInstance*>(self);
    // g_application_run activates the running process once as the loop starts; every later
    // activation is another launch handing over.
    if (!instance->m_startupActivationSeen) {
        instance->m_startupActivationSeen = true;
        return;
    }
    instance->reopen();
}

void GtkSingleInstance::reopen()
{
    auto const visibleWindows = [this] {
        std::vector<GtkWindow*> windows;
        for (GList* entry = gtk_application_get_windows(m_application.get()); entry; entry = entry->next) {
            if (isShownAndNotMinimised(GTK_WINDOW(entry->data)))
                windows.push_back(GTK_WINDOW(entry->data));
        }
        return windows;
    };
    bool const hasVisibleWindows = !visibleWindows().empty();
    if (!m_reopen || !guardCallback("a reopen request", false, [&] { return m_reopen(hasVisibleWindows); }))
        return;
    for (GtkWindow* window : visibleWindows())
        gtk_window_present(window);
}

}
