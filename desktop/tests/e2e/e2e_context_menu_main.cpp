// The application as shipped, pointed at the loopback chat-service fixture, with the opener's
// launcher taken from the test's environment (e2e_settings.h), plus an observer of the web
// view's context menus: each menu the web view is about to show is printed on standard output
// as it stands after the shell's own handler, one line "e2e context menu: <JSON list>" naming
// each item by the engine's action ("open-link", "copy-link-to-clipboard", …), the shell's items
// by their action's name ("open-link-in-browser") and separators as "-".
#include "e2e_settings.h"
#include "shell/application_builder.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

WebKitWebView* findWebView(GtkWidget* widget)
{
    if (WEBKIT_IS_WEB_VIEW(widget))
        return WEBKIT_WEB_VIEW(widget);
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    WebKitWebView* found = nullptr;
    for (GList* child = children; child && !found; child = child->next)
        found = findWebView(GTK_WIDGET(child->data));
    g_list_free(children);
    return found;
}

std::string nameOf(WebKitContextMenuItem* item)
{
    if (webkit_context_menu_item_is_separator(item))
        return "-";
    auto const action = webkit_context_menu_item_get_stock_action(item);
    if (action == WEBKIT_CONTEXT_MENU_ACTION_CUSTOM) {
        GAction* custom = webkit_context_menu_item_get_gaction(item);
        return custom ? g_action_get_name(custom) : "custom";
    }
    auto* actions = static_cast<GEnumClass*>(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
    GEnumValue* value = g_enum_get_value(actions, action);
    std::string name = value ? value->value_nick : std::to_string(action);
    g_type_class_unref(actions);
    return name;
}

gboolean printMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    nlohmann::json items = nlohmann::json::array();
    for (GList* link = webkit_context_menu_get_items(menu); link; link = link->next)
        items.push_back(nameOf(WEBKIT_CONTEXT_MENU_ITEM(link->data)));
    std::printf("e2e context menu: %s\n", items.dump().c_str());
    std::fflush(stdout);
    return FALSE;
}

}

int main()
{
    quorvel::runWith(quorvel::e2e::settingsFromEnvironment(), [](quorvel::shell::ApplicationBuilder& builder) {
        // After the windows exist, so that this handler runs after the shell's.
        builder.setup([](quorvel::shell::Application&) {
            GList* windows = gtk_window_list_toplevels();
            for (GList* window = windows; window; window = window->next) {
                if (WebKitWebView* webView = findWebView(GTK_WIDGET(window->data)))
                    g_signal_connect(webView, "context-menu", G_CALLBACK(printMenu), nullptr);
            }
            g_list_free(windows);
        });
    });
}
