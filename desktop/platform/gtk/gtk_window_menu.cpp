#include "platform/gtk/gtk_window_menu.h"

#include "platform/gtk/gtk_about_dialog.h"
#include "platform/gtk/gtk_menu_button.h"
#include "platform/gtk/gtk_standard_action.h"

#include <utility>

namespace quorvel::gtk {

namespace {

bool isAlt(GdkEventKey const* event)
{
    return event->keyval == GDK_KEY_Alt_L || event->keyval == GDK_KEY_Alt_R;
}

}

GtkWindowMenu::GtkWindowMenu(std::shared_ptr<bridge::Menu const> menu, GtkWindow* window, GtkBox* content, std::function<void()> terminate,
    std::function<void(std::string const& itemId)> activated)
    : m_menu(std::move(menu))
    , m_window(window)
    , m_content(content)
    , m_terminate(std::move(terminate))
    , m_activated(std::move(activated))
{
    buildBar();
    // Users who never press Alt find the same menu behind a button in the title bar.
    if (GtkWidget* titleBar = gtk_window_get_titlebar(window); titleBar && GTK_IS_HEADER_BAR(titleBar))
        m_button = addMenuButton(GTK_HEADER_BAR(titleBar), buildDropDownMenu(*m_menu, *this));
}

void GtkWindowMenu::buildBar()
{
    m_accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(m_window, m_accelerators);
    g_object_unref(m_accelerators);

    m_bar = buildMenuBar(*m_menu, m_accelerators, *this);
    gtk_widget_show_all(m_bar);
    gtk_widget_hide(m_bar);
    gtk_widget_set_no_show_all(m_bar, TRUE);
    gtk_box_pack_start(m_content, m_bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(m_content, m_bar, 0);
    g_signal_connect(m_bar, "deactivate", G_CALLBACK(onBarDeactivated), this);
}

void GtkWindowMenu::replaceMenu(std::shared_ptr<bridge::Menu const> menu)
{
    // A change of texts, enabled flags or check marks updates the widgets in place: a rebuild
    // would close a menu the user has open and leave the accessibility bus asking after widgets
    // that are gone. They keep pointing into the menu they were built from, whose items have the
    // same identifiers and kinds.
    if (updatableInPlace(*m_menu, *menu)) {
        updateMenuShell(m_bar, *menu);
        if (m_button) {
            if (GtkMenu* dropDown = gtk_menu_button_get_popup(GTK_MENU_BUTTON(m_button)))
                updateMenuShell(GTK_WIDGET(dropDown), *menu);
        }
        return;
    }
    bool const shown = gtk_widget_get_visible(m_bar);
    g_signal_handlers_disconnect_by_data(m_bar, this);
    gtk_widget_destroy(m_bar);
    gtk_window_remove_accel_group(m_window, m_accelerators);
    // The widgets of the old menu point into it; they are gone now, so it can go too.
    m_menu = std::move(menu);
    buildBar();
    gtk_widget_set_visible(m_bar, shown);
    if (m_button) {
        GtkWidget* dropDown = buildDropDownMenu(*m_menu, *this);
        gtk_widget_show_all(dropDown);
        gtk_menu_button_set_popup(GTK_MENU_BUTTON(m_button), dropDown);
    }
}

namespace {

// A pop-up menu and the menu it shows; both go once the pop-up has closed and its item, if one
// was chosen, has acted.
struct PopUp {
    std::shared_ptr<bridge::Menu const> menu;
    GtkWidget* widget = nullptr;
};

// The pop-up open now, in any window. One at a time: each holds a grab of the pointer and the
// keyboard, and pop-ups stacked by a page would keep every click and shortcut from the windows.
PopUp* gOpenPopUp = nullptr;

gboolean destroyPopUp(gpointer data)
{
    auto* popUp = static_cast<PopUp*>(data);
    gtk_widget_destroy(popUp->widget);
    g_object_unref(popUp->widget);
    delete popUp;
    return G_SOURCE_REMOVE;
}

void onPopUpDeactivated(GtkMenuShell*, gpointer data)
{
    if (gOpenPopUp == data)
        gOpenPopUp = nullptr;
    // GTK activates the chosen item after the menu has been deactivated, so the menu may only
    // go from the loop.
    g_idle_add_full(G_PRIORITY_DEFAULT, destroyPopUp, data, nullptr);
}

bool hasAccelerator(GtkWindow* window, guint keyval, GdkModifierType modifiers)
{
    for (GSList* group = gtk_accel_groups_from_object(G_OBJECT(window)); group; group = group->next) {
        guint found = 0;
        if (gtk_accel_group_query(GTK_ACCEL_GROUP(group->data), keyval, modifiers, &found) && found)
            return true;
    }
    return false;
}

// A pop-up holds the keyboard, so the window's shortcuts would not act while one is open: a page
// could take Ctrl+Q and Ctrl+W away from the user by opening menus. A key that is one of the
// window's shortcuts closes the pop-up and acts on the window; any other key is the menu's.
gboolean onPopUpKeyPress(GtkWidget* menu, GdkEventKey* event, gpointer)
{
    auto const modifiers = GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
    // Plain keys and Shift with a key move through the menu or choose by mnemonic.
    if (!(modifiers & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)))
        return FALSE;
    GtkWidget* attached = gtk_menu_get_attach_widget(GTK_MENU(menu));
    GtkWidget* toplevel = attached ? gtk_widget_get_toplevel(attached) : nullptr;
    if (!toplevel || !GTK_IS_WINDOW(toplevel))
        return FALSE;
    auto const keyval = gdk_keyval_to_lower(event->keyval);
    if (!hasAccelerator(GTK_WINDOW(toplevel), keyval, modifiers))
        return FALSE;
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    gtk_accel_groups_activate(G_OBJECT(toplevel), keyval, modifiers);
    return TRUE;
}

// Closes the open pop-up, also one that never got its grab and so would never be deactivated.
void closeOpenPopUp()
{
    auto* open = std::exchange(gOpenPopUp, nullptr);
    if (!open)
        return;
    g_signal_handlers_disconnect_by_func(open->widget, reinterpret_cast<gpointer>(onPopUpDeactivated), open);
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(open->widget));
    gtk_menu_popdown(GTK_MENU(open->widget));
    g_idle_add_full(G_PRIORITY_DEFAULT, destroyPopUp, open, nullptr);
}

}

void GtkWindowMenu::popUp(std::shared_ptr<bridge::Menu const> menu, std::optional<std::pair<double, double>> position, GtkWidget* over)
{
    closeOpenPopUp();
    auto* popUp = new PopUp { std::move(menu), nullptr };
    gOpenPopUp = popUp;
    popUp->widget = buildDropDownMenu(*popUp->menu, *this);
    g_object_ref_sink(popUp->widget);
    gtk_menu_attach_to_widget(GTK_MENU(popUp->widget), over, nullptr);
    gtk_widget_show_all(popUp->widget);
    g_signal_connect(popUp->widget, "deactivate", G_CALLBACK(onPopUpDeactivated), popUp);
    g_signal_connect(popUp->widget, "key-press-event", G_CALLBACK(onPopUpKeyPress), nullptr);
    GdkWindow* target = gtk_widget_get_window(over);
    if (position && target) {
        GdkRectangle const at { int(position->first), int(position->second), 1, 1 };
        gtk_menu_popup_at_rect(GTK_MENU(popUp->widget), target, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    } else {
        gtk_menu_popup_at_pointer(GTK_MENU(popUp->widget), nullptr);
    }
}

GtkWindowMenu::~GtkWindowMenu()
{
    if (m_aboutDialog)
        g_object_remove_weak_pointer(G_OBJECT(m_aboutDialog), reinterpret_cast<gpointer*>(&m_aboutDialog));
}

void GtkWindowMenu::keyPressArrived(GdkEventKey const* event)
{
    // Alt held with another key is a shortcut, not a request for the bar, also when the page
    // consumed that other key.
    if (!isAlt(event)) {
        m_alt = {};
        return;
    }
    // WebKit hands an unconsumed press back as the same event, with the same time stamp.
    if (m_alt.pressed && event->time == m_alt.pressTime)
        return;
    auto const chordModifiers = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_SUPER_MASK;
    m_alt = { .pressed = !(event->state & chordModifiers), .pressTime = event->time };
}

void GtkWindowMenu::keyPressUnconsumed(GdkEventKey const* event)
{
    if (!isAlt(event) || !m_alt.pressed || event->time != m_alt.pressTime)
        return;
    m_alt.passedPage = true;
    if (m_alt.released)
        altTapped();
}

void GtkWindowMenu::keyReleaseArrived(GdkEventKey const* event)
{
    // The page's verdict on the press can come after the release: the tap counts once both are in.
    if (!isAlt(event) || !m_alt.pressed)
        return;
    m_alt.released = true;
    if (m_alt.passedPage)
        altTapped();
}

void GtkWindowMenu::altTapped()
{
    m_alt = {};
    setBarShown(!gtk_widget_get_visible(m_bar));
}

void GtkWindowMenu::setBarShown(bool shown)
{
    gtk_widget_set_visible(m_bar, shown);
}

void GtkWindowMenu::onBarDeactivated(GtkMenuShell*, gpointer self)
{
    // Once the user is done with the menus the bar gives its room back to the page.
    static_cast<GtkWindowMenu*>(self)->setBarShown(false);
}

void GtkWindowMenu::itemChosen(bridge::PredefinedMenuItem const& item)
{
    auto action = bridge::standardActionOf(item.kind);
    if (!action) {
        if (m_activated)
            m_activated(std::string(item.id));
        return;
    }
    StandardActionTarget target {
        .window = m_window,
        .terminate = m_terminate,
        .showAboutPanel = [&] { showAboutPanel(item); },
    };
    performStandardAction(*action, target);
}

void GtkWindowMenu::itemChosen(bridge::CustomMenuItem const& item)
{
    // A copy: whoever is told may replace the menu, and the item with it.
    if (m_activated)
        m_activated(std::string(item.id));
}

void GtkWindowMenu::showAboutPanel(bridge::PredefinedMenuItem const& item)
{
    if (m_aboutDialog) {
        gtk_window_present(GTK_WINDOW(m_aboutDialog));
        return;
    }
    m_aboutDialog = openAboutDialog(m_window, item.about.value_or(bridge::AboutMetadata {}));
    g_object_add_weak_pointer(G_OBJECT(m_aboutDialog), reinterpret_cast<gpointer*>(&m_aboutDialog));
}

}
