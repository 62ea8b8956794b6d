// What the window queries read of a GtkWindow, and the maximize toggle.
#include "platform/gtk/gtk_window.h"

#include <algorithm>

namespace quorvel::gtk {

namespace {

bridge::LogicalRect logicalRect(int x, int y, int width, int height)
{
    return { double(x), double(y), double(std::max(width, 0)), double(std::max(height, 0)) };
}

}

bridge::WindowState GtkNativeWindow::state()
{
    bridge::WindowState state;
    if (!m_window)
        return state;
    auto* window = GTK_WINDOW(m_window);
    char const* title = gtk_window_get_title(window);
    state.title = title ? title : "";
    state.scaleFactor = gtk_widget_get_scale_factor(m_window);
    state.theme = currentTheme();
    state.focused = gtk_window_is_active(window);
    state.decorated = gtk_window_get_decorated(window);
    state.resizable = gtk_window_get_resizable(window);
    state.maximizable = m_maximizable && state.resizable;
    state.minimizable = m_minimizable;
    state.closable = gtk_window_get_deletable(window);
    state.visible = gtk_widget_get_visible(m_window);
    state.enabled = gtk_widget_is_sensitive(m_window);

    GdkWindow* toplevel = gtk_widget_get_window(m_window);
    if (!toplevel)
        return state;
    auto const flags = gdk_window_get_state(toplevel);
    state.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
    state.minimized = flags & GDK_WINDOW_STATE_ICONIFIED;
    state.maximized = flags & GDK_WINDOW_STATE_MAXIMIZED;
    state.alwaysOnTop = flags & GDK_WINDOW_STATE_ABOVE;

    // The content area (menu bar and web view) is allocated in the toplevel's coordinates, which
    // start at its top-left on the screen.
    int originX = 0;
    int originY = 0;
    gdk_window_get_origin(toplevel, &originX, &originY);
    GtkAllocation content;
    gtk_widget_get_allocation(m_content, &content);
    state.inner = logicalRect(originX + content.x, originY + content.y, content.width, content.height);
    // The frame as the window manager places it: with a client-side title bar it is the
    // toplevel itself, otherwise the decorations the window manager draws around it.
    GdkRectangle frame;
    gdk_window_get_frame_extents(toplevel, &frame);
    state.outer = logicalRect(frame.x, frame.y, frame.width, frame.height);
    return state;
}

void GtkNativeWindow::toggleMaximize()
{
    if (!m_window || !m_maximizable || !gtk_window_get_resizable(GTK_WINDOW(m_window)))
        return;
    if (gtk_window_is_maximized(GTK_WINDOW(m_window)))
        gtk_window_unmaximize(GTK_WINDOW(m_window));
    else
        gtk_window_maximize(GTK_WINDOW(m_window));
}

}
