#include "platform/gtk/gtk_menu_button.h"

namespace quorvel::gtk {

GtkWidget* addMenuButton(GtkHeaderBar* titleBar, GtkWidget* menu)
{
    GtkWidget* button = gtk_menu_button_new();
    // A popup is shown with its button but not its items.
    gtk_widget_show_all(menu);
    gtk_menu_button_set_popup(GTK_MENU_BUTTON(button), menu);
    gtk_menu_button_set_direction(GTK_MENU_BUTTON(button), GTK_ARROW_DOWN);
    gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
    // An icon alone names nothing: the tooltip and screen readers get the name.
    gtk_widget_set_tooltip_text(button, "Main Menu");
    atk_object_set_name(gtk_widget_get_accessible(button), "Main Menu");
    // The button never takes the keyboard focus. A click leaves it in the page, where Copy, Paste
    // and the other editing items act; and F10 goes on opening the menu bar instead of moving the
    // focus into the title bar, as GTK does once the title bar holds a focusable widget.
    gtk_widget_set_can_focus(button, FALSE);
    // Styled as the window's own buttons: flat on the title bar, its symbolic icon drawn in the
    // bar's text colour, which stays light on a dark bar.
    gtk_style_context_add_class(gtk_widget_get_style_context(button), "titlebutton");
    gtk_header_bar_pack_end(titleBar, button);
    gtk_widget_show_all(button);
    return button;
}

}
