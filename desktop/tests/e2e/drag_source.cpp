// A second X client for the end-to-end tests: a small window titled "Quorvel drag source" that
// fills itself with a button from which the files named on the command line can be dragged as a
// text/uri-list. It prints a line on standard output when the button is pressed ("pressed"), when
// the drag starts ("drag-begin") and when it ends ("drag-end"), so that a test moves the pointer
// on once the drag has got that far instead of after a pause.
#include <gtk/gtk.h>

#include <cstdio>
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

void announce(char const* what)
{
    std::printf("%s\n", what);
    std::fflush(stdout);
}

gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer)
{
    if (event->type == GDK_BUTTON_PRESS && event->button == 1)
        announce("pressed");
    return FALSE;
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
    g_signal_connect(button, "button-press-event", G_CALLBACK(onButtonPress), nullptr);
    g_signal_connect(button, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) { announce("drag-begin"); }), nullptr);
    g_signal_connect(button, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) { announce("drag-end"); }), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
}
