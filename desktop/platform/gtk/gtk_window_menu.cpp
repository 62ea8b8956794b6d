#include "platform/gtk/gtk_window_menu.h"

#include "platform/gtk/gtk_about_dialog.h"
#include "platform/gtk/gtk_menu_button.h"
#include "platform/gtk/gtk_standard_action.h"

namespace quorvel::gtk {

namespace {

bool isAlt(GdkEventKey const* event)
{
    return event->keyval == GDK_KEY_Alt_L || event->keyval == GDK_KEY_Alt_R;
}

}

GtkWindowMenu::GtkWindowMenu(std::shared_ptr<shell::Menu const> menu, GtkWindow* window, GtkBox* content, std::function<void()> terminate,
    std::function<void(std::string const& itemId)> activated)
    : m_menu(std::move(menu))
    , m_window(window)
    , m_terminate(std::move(terminate))
    , m_activated(std::move(activated))
{
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(window, accelerators);
    g_object_unref(accelerators);

    m_bar = buildMenuBar(*m_menu, accelerators, *this);
    gtk_widget_show_all(m_bar);
    gtk_widget_hide(m_bar);
    gtk_widget_set_no_show_all(m_bar, TRUE);
    gtk_box_pack_start(content, m_bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(content, m_bar, 0);
    g_signal_connect(m_bar, "deactivate", G_CALLBACK(onBarDeactivated), this);

    // Users who never press Alt find the same menu behind a button in the title bar.
    if (GtkWidget* titleBar = gtk_window_get_titlebar(window); titleBar && GTK_IS_HEADER_BAR(titleBar))
        addMenuButton(GTK_HEADER_BAR(titleBar), buildDropDownMenu(*m_menu, *this));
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

void GtkWindowMenu::itemChosen(shell::PredefinedMenuItem const& item)
{
    auto action = shell::standardActionOf(item.kind);
    if (!action) {
        if (m_activated)
            m_activated(item.id);
        return;
    }
    StandardActionTarget target {
        .window = m_window,
        .terminate = m_terminate,
        .showAboutPanel = [&] { showAboutPanel(item); },
    };
    performStandardAction(*action, target);
}

void GtkWindowMenu::showAboutPanel(shell::PredefinedMenuItem const& item)
{
    if (m_aboutDialog) {
        gtk_window_present(GTK_WINDOW(m_aboutDialog));
        return;
    }
    m_aboutDialog = openAboutDialog(m_window, item.about.value_or(shell::AboutMetadata {}));
    g_object_add_weak_pointer(G_OBJECT(m_aboutDialog), reinterpret_cast<gpointer*>(&m_aboutDialog));
}

}
