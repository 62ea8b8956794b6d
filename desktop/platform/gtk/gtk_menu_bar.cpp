#include "platform/gtk/gtk_menu_bar.h"

#include "platform/gtk/callback_guard.h"

#include <algorithm>
#include <vector>

namespace quorvel::gtk {

namespace {

// Services and Hide Others have no meaning on Linux; they are left out of the bar.
bool shownOnLinux(shell::PredefinedMenuItemKind kind)
{
    using enum shell::PredefinedMenuItemKind;
    switch (kind) {
    case Services:
    case HideOthers:
        return false;
    case Separator:
    case Copy:
    case Cut:
    case Paste:
    case SelectAll:
    case Undo:
    case Redo:
    case Minimize:
    case Maximize:
    case FullScreen:
    case Hide:
    case ShowAll:
    case CloseWindow:
    case Quit:
    case About:
    case BringAllToFront:
        return true;
    }
    return false;
}

struct Choice {
    MenuItemReceiver* receiver;
    shell::PredefinedMenuItem const* item;
};

void deleteChoice(gpointer choice, GClosure*)
{
    delete static_cast<Choice*>(choice);
}

void onItemActivated(GtkMenuItem*, gpointer data)
{
    auto* choice = static_cast<Choice*>(data);
    guardCallback("a menu item", [&] { choice->receiver->itemChosen(*choice->item); });
}

gboolean onAccelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data)
{
    onItemActivated(nullptr, data);
    return TRUE;
}

// Fills a menu shell with one titled item per submenu. With an accelerator group the shortcuts
// are connected to it; without one they are only shown beside the items.
class MenuBarBuilder {
public:
    MenuBarBuilder(GtkAccelGroup* accelerators, MenuItemReceiver& receiver)
        : m_accelerators(accelerators)
        , m_receiver(receiver)
    {
    }

    GtkWidget* build(GtkWidget* shell, shell::Menu const& menu)
    {
        for (auto const& submenu : menu.submenus)
            gtk_menu_shell_append(GTK_MENU_SHELL(shell), buildSubmenu(submenu));
        return shell;
    }

private:
    GtkWidget* buildSubmenu(shell::Submenu const& submenu)
    {
        GtkWidget* title = gtk_menu_item_new_with_label(submenu.title.c_str());
        gtk_widget_set_sensitive(title, submenu.enabled);
        GtkWidget* menu = gtk_menu_new();
        bool separatorPending = false;
        bool anyShown = false;
        for (auto const& item : submenu.items) {
            if (!shownOnLinux(item.kind))
                continue;
            // Leaving items out must not leave two separators in a row or one at either end.
            if (item.kind == shell::PredefinedMenuItemKind::Separator) {
                separatorPending = anyShown;
                continue;
            }
            if (separatorPending)
                gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
            separatorPending = false;
            anyShown = true;
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), buildItem(item));
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), menu);
        return title;
    }

    GtkWidget* buildItem(shell::PredefinedMenuItem const& item)
    {
        // A plain label: underscores in a label are text, not mnemonics.
        GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
        gtk_widget_set_sensitive(widget, item.enabled);
        g_signal_connect_data(widget, "activate", G_CALLBACK(onItemActivated), new Choice { &m_receiver, &item }, deleteChoice, GConnectFlags(0));
        if (auto accelerator = item.shortcut ? acceleratorFor(*item.shortcut) : std::nullopt)
            connectShortcut(widget, item, *accelerator);
        return widget;
    }

    void connectShortcut(GtkWidget* widget, shell::PredefinedMenuItem const& item, GtkAccelerator accelerator)
    {
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget))), accelerator.key, accelerator.modifiers);
        if (!m_accelerators)
            return;
        // Close Window sits in two submenus under one shortcut; the key acts once.
        auto const taken = std::any_of(m_connected.begin(), m_connected.end(), [&](GtkAccelerator const& connected) {
            return connected.key == accelerator.key && connected.modifiers == accelerator.modifiers;
        });
        if (taken)
            return;
        m_connected.push_back(accelerator);
        GClosure* closure = g_cclosure_new(G_CALLBACK(onAccelerator), new Choice { &m_receiver, &item }, deleteChoice);
        gtk_accel_group_connect(m_accelerators, accelerator.key, accelerator.modifiers, GTK_ACCEL_VISIBLE, closure);
    }

    GtkAccelGroup* m_accelerators;
    MenuItemReceiver& m_receiver;
    std::vector<GtkAccelerator> m_connected;
};

}

std::optional<GtkAccelerator> acceleratorFor(shell::MenuShortcut const& shortcut)
{
    if (shortcut.control && shortcut.command && shortcut.key == 'f')
        return GtkAccelerator { GDK_KEY_F11, GdkModifierType(0) };

    guint const key = gdk_unicode_to_keyval(static_cast<unsigned char>(shortcut.key));
    if (key == 0 || (key & 0x01000000))
        return std::nullopt;
    unsigned modifiers = 0;
    if (shortcut.shift)
        modifiers |= GDK_SHIFT_MASK;
    if (shortcut.control || shortcut.command)
        modifiers |= GDK_CONTROL_MASK;
    if (shortcut.option)
        modifiers |= GDK_MOD1_MASK;
    return GtkAccelerator { key, GdkModifierType(modifiers) };
}

GtkWidget* buildMenuBar(shell::Menu const& menu, GtkAccelGroup* accelerators, MenuItemReceiver& receiver)
{
    return MenuBarBuilder(accelerators, receiver).build(gtk_menu_bar_new(), menu);
}

GtkWidget* buildDropDownMenu(shell::Menu const& menu, MenuItemReceiver& receiver)
{
    return MenuBarBuilder(nullptr, receiver).build(gtk_menu_new(), menu);
}

}
