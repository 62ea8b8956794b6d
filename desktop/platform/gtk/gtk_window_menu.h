#pragma once

#include "platform/gtk/gtk_menu_bar.h"
#include "bridge/menu/menu.h"

#include <functional>
#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <utility>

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
    GtkWindowMenu(std::shared_ptr<bridge::Menu const>, GtkWindow* window, GtkBox* content, std::function<void()> terminate,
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

    // Shows `menu` instead: in the widgets shown when only texts, enabled flags and check marks
    // changed, else in a bar, button menu and shortcuts built anew.
    void replaceMenu(std::shared_ptr<bridge::Menu const>);
    // Pops `menu` up at `position` in the web view's coordinates, or at the pointer; it acts on
    // this window like the window's own menu. A pop-up still open, in any window, closes first.
    void popUp(std::shared_ptr<bridge::Menu const>, std::optional<std::pair<double, double>> position, GtkWidget* over);

    void itemChosen(bridge::PredefinedMenuItem const&) override;
    void itemChosen(bridge::CustomMenuItem const&) override;

private:
    void buildBar();

    void altTapped();
    void setBarShown(bool);
    void showAboutPanel(bridge::PredefinedMenuItem const&);

    static void onBarDeactivated(GtkMenuShell*, gpointer self);

    // What the widgets were built from (their items point into it).
    std::shared_ptr<bridge::Menu const> m_menu;
    GtkWindow* m_window;
    GtkBox* m_content;
    GtkAccelGroup* m_accelerators = nullptr; // owned by the window
    GtkWidget* m_bar = nullptr; // owned by the window it is packed into
    GtkWidget* m_button = nullptr; // owned by the title bar; null without one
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
