#pragma once

#include "platform/gtk/gtk_menu_bar.h"
#include "shell/menu/menu.h"

#include <functional>
#include <gtk/gtk.h>
#include <memory>

namespace quorvel::gtk {

// The application menu in one window: a menu bar above the web view, hidden until the user
// presses and releases Alt alone, the same menu behind a button in the title bar, and the menu's
// shortcuts, which work whether the bar is shown or not. Choosing an item performs its standard
// action on this window.
class GtkWindowMenu final : public MenuItemReceiver {
public:
    // Packs the bar at the top of `content`, adds the menu button to the window's header bar
    // when it has one and the shortcuts to `window`. `terminate` ends the application;
    // `activated` is told the identifier of a chosen item without a standard action (a custom
    // item).
    GtkWindowMenu(std::shared_ptr<shell::Menu const>, GtkWindow* window, GtkBox* content, std::function<void()> terminate,
        std::function<void(std::string const& itemId)> activated);
    ~GtkWindowMenu() override;

    GtkWindowMenu(GtkWindowMenu const&) = delete;
    GtkWindowMenu& operator=(GtkWindowMenu const&) = delete;

    // Every key press the window receives, before the page sees it.
    void keyPressArrived(GdkEventKey const*);
    // A key press that the page did not consume.
    void keyPressUnconsumed(GdkEventKey const*);
    // Every key release the window receives, after the page has seen it.
    void keyReleaseArrived(GdkEventKey const*);

    void itemChosen(shell::PredefinedMenuItem const&) override;

private:
    void altTapped();
    void setBarShown(bool);
    void showAboutPanel(shell::PredefinedMenuItem const&);

    static void onBarDeactivated(GtkMenuShell*, gpointer self);

    std::shared_ptr<shell::Menu const> m_menu;
    GtkWindow* m_window;
    GtkWidget* m_bar = nullptr; // owned by the window it is packed into
    GtkWidget* m_aboutDialog = nullptr; // weak: cleared when the dialog goes
    std::function<void()> m_terminate;
    std::function<void(std::string const&)> m_activated;
    // An Alt press with no other key: it toggles the bar once released, unless the page
    // consumed it.
    struct AltTap {
        bool pressed = false;
        guint32 pressTime = 0;
        bool passedPage = false;
        bool released = false;
    };
    AltTap m_alt;
};

}
