#pragma once

#include "core/window_description.h"

#include <gio/gio.h>

#include <functional>
#include <map>
#include <optional>

namespace quorvel::gtk {

// The desktop's light or dark preference as the settings portal reports it
// (org.freedesktop.appearance color-scheme), read without blocking and followed as it changes.
// GTK 3 does not read it itself. One per process, on the main thread: the desktop has one
// preference, and every window asks the same object.
class GtkColorSchemePortal {
public:
    static GtkColorSchemePortal& instance();

    GtkColorSchemePortal(GtkColorSchemePortal const&) = delete;
    GtkColorSchemePortal& operator=(GtkColorSchemePortal const&) = delete;

    // Dark or Light when the desktop states a preference; nothing without a session bus, a
    // portal or a preference.
    std::optional<Theme> preference() const { return m_preference; }

    // `changed` is called after every change of the preference until unsubscribe.
    int subscribe(std::function<void()> changed);
    void unsubscribe(int subscription);

private:
    GtkColorSchemePortal();
    ~GtkColorSchemePortal();

    static void onProxyReady(GObject*, GAsyncResult*, gpointer self);
    static void onRead(GObject*, GAsyncResult*, gpointer self);
    static void onSignal(GDBusProxy*, char const* sender, char const* signal, GVariant* parameters, gpointer self);
    void read(char const* method);
    void update(GVariant* value);

    GCancellable* m_cancellable = nullptr;
    GDBusProxy* m_proxy = nullptr;
    bool m_triedLegacyRead = false;
    std::optional<Theme> m_preference;
    std::map<int, std::function<void()>> m_subscribers;
    int m_nextSubscription = 1;
};

}
