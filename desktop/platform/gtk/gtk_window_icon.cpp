#include "platform/gtk/gtk_window_icon.h"

#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

void setWindowIcon(GtkWindow* window, WindowIcon const& icon)
{
    std::size_t const rowStride = std::size_t(icon.width) * 4;
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != rowStride * icon.height)
        return;
    // The pixbuf keeps its own copy, so it does not depend on the context's icon staying put.
    GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8,
        int(icon.width), int(icon.height), int(rowStride)));
    g_bytes_unref(pixels);
    gtk_window_set_icon(window, pixbuf.get());
}

}
