#include "platform/gtk/gtk_standard_action.h"

#include <webkit2/webkit2.h>

namespace quorvel::gtk {

namespace {

using bridge::StandardAction;

// How an editing action reaches the focused widget: the web view's editing command, and the
// keybinding signal that GTK's own text widgets answer (null where they have none). Both are
// null for the actions that are not editing.
struct EditingTargets {
    char const* webViewCommand = nullptr;
    char const* widgetSignal = nullptr;
};

EditingTargets editingTargetsOf(StandardAction action)
{
    switch (action) {
    case StandardAction::Copy:
        return { WEBKIT_EDITING_COMMAND_COPY, "copy-clipboard" };
    case StandardAction::Cut:
        return { WEBKIT_EDITING_COMMAND_CUT, "cut-clipboard" };
    case StandardAction::Paste:
        return { WEBKIT_EDITING_COMMAND_PASTE, "paste-clipboard" };
    case StandardAction::SelectAll:
        return { WEBKIT_EDITING_COMMAND_SELECT_ALL, nullptr };
    case StandardAction::Undo:
        return { WEBKIT_EDITING_COMMAND_UNDO, nullptr };
    case StandardAction::Redo:
        return { WEBKIT_EDITING_COMMAND_REDO, nullptr };
    case StandardAction::Minimize:
    case StandardAction::Zoom:
    case StandardAction::ToggleFullScreen:
    case StandardAction::Hide:
    case StandardAction::HideOtherApplications:
    case StandardAction::UnhideAllApplications:
    case StandardAction::CloseWindow:
    case StandardAction::Terminate:
    case StandardAction::ShowAboutPanel:
    case StandardAction::ArrangeInFront:
        return {};
    }
    return {};
}

void performEditing(StandardAction action, GtkWindow* window)
{
    GtkWidget* focus = gtk_window_get_focus(window);
    if (!focus)
        return;
    if (WEBKIT_IS_WEB_VIEW(focus)) {
        webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(focus), editingTargetsOf(action).webViewCommand);
        return;
    }
    if (action == StandardAction::SelectAll && GTK_IS_EDITABLE(focus)) {
        gtk_editable_select_region(GTK_EDITABLE(focus), 0, -1);
        return;
    }
    char const* signal = editingTargetsOf(action).widgetSignal;
    if (signal && g_signal_lookup(signal, G_OBJECT_TYPE(focus)))
        g_signal_emit_by_name(focus, signal);
}

bool hasState(GtkWindow* window, GdkWindowState state)
{
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    return native && (gdk_window_get_state(native) & state);
}

// The application's own windows that a user would see in a window list: not menus, not tooltips.
template<typename Visit>
void forEachApplicationWindow(Visit visit)
{
    GList* windows = gtk_window_list_toplevels();
    for (GList* entry = windows; entry; entry = entry->next) {
        auto* window = GTK_WINDOW(entry->data);
        if (gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL && gtk_widget_get_visible(GTK_WIDGET(window)))
            visit(window);
    }
    g_list_free(windows);
}

}

void performStandardAction(StandardAction action, StandardActionTarget const& target)
{
    GtkWindow* window = target.window;
    switch (action) {
    case StandardAction::Copy:
    case StandardAction::Cut:
    case StandardAction::Paste:
    case StandardAction::SelectAll:
    case StandardAction::Undo:
    case StandardAction::Redo:
        performEditing(action, window);
        return;
    case StandardAction::Minimize:
        gtk_window_iconify(window);
        return;
    case StandardAction::Zoom:
        if (gtk_window_is_maximized(window))
            gtk_window_unmaximize(window);
        else
            gtk_window_maximize(window);
        return;
    case StandardAction::ToggleFullScreen:
        if (hasState(window, GDK_WINDOW_STATE_FULLSCREEN))
            gtk_window_unfullscreen(window);
        else
            gtk_window_fullscreen(window);
        return;
    case StandardAction::Hide:
        // Linux desktops have no hiding of a whole application; its windows are minimized.
        forEachApplicationWindow([](GtkWindow* each) { gtk_window_iconify(each); });
        return;
    case StandardAction::HideOtherApplications:
        // One application cannot hide the others' windows on Linux desktops.
        return;
    case StandardAction::UnhideAllApplications:
    case StandardAction::ArrangeInFront:
        forEachApplicationWindow([](GtkWindow* each) { gtk_window_present(each); });
        return;
    case StandardAction::CloseWindow:
        // The same close request as the title bar's close button.
        gtk_window_close(window);
        return;
    case StandardAction::Terminate:
        if (target.terminate)
            target.terminate();
        return;
    case StandardAction::ShowAboutPanel:
        if (target.showAboutPanel)
            target.showAboutPanel();
        return;
    }
}

}
