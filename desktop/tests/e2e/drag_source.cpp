// A second X client for the end-to-end tests: a small window titled "Quorvel drag source" that
// fills itself with a button from which the files named on the command line can be dragged as a
// text/uri-list.
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_uris;

void onDragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer)
{
    std::vector<gchar*> uris;
    for (auto& uri : g_uris)
        uris.push_back(uri.data());
    uris.push_back(nullptr);
    gtk_selection_data_set_uris(data, uris.data());
}

}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    for (int i = 1; i < argc; ++i) {
        gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
        g_uris.emplace_back(uri);
        g_free(uri);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Quorvel drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    GtkWidget* button = gtk_button_new_with_label("drag me");
    gtk_container_add(GTK_CONTAINER(window), button);

    GtkTargetEntry uriList { const_cast<gchar*>("text/uri-list"), 0, 0 };
    gtk_drag_source_set(button, GDK_BUTTON1_MASK, &uriList, 1, GDK_ACTION_COPY);
    g_signal_connect(button, "drag-data-get", G_CALLBACK(onDragDataGet), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
}
