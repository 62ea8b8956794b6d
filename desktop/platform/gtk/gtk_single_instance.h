#pragma once

#include "platform/gtk/glib_ptr.h"
#include "shell/platform.h"

#include <gtk/gtk.h>
#include <string>

namespace quorvel::gtk {

// The application as one GtkApplication per user: its identifier is its unique name on the
// session bus, a second launch asks the running process to reopen, and the desktop session
// manager can end it. It also runs the event loop, so that the session's end reaches it.
class GtkSingleInstance {
public:
    GtkSingleInstance() = default;
    ~GtkSingleInstance();

    GtkSingleInstance(GtkSingleInstance const&) = delete;
    GtkSingleInstance& operator=(GtkSingleInstance const&) = delete;

    // See shell::Platform::claimSingleInstance. Called once, after GTK is initialised.
    shell::InstanceRole claim(std::string const& identifier, shell::ReopenHandler);

    // Counts `window` among the application's windows: for the reopen request, and for the
    // desktop, which matches windows to the running application by it.
    void addWindow(GtkWindow*);

    // Runs the main loop until quit().
    void run();
    void quit();

private:
    bool registerAs(std::string const& identifier, GApplicationFlags);
    void reopen();
    static void onActivate(GApplication*, gpointer self);

    GObjectPtr<GtkApplication> m_application;
    shell::ReopenHandler m_reopen;
    bool m_startupActivationSeen = false;
};

}
