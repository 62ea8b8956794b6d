#include "platform/gtk/gtk_context_menu.h"

#include "platform/gtk/callback_guard.h"

#include <string>
#include <vector>

namespace quorvel::gtk {

namespace {

shell::EngineMenuItem engineItemOf(WebKitContextMenuItem* item)
{
    using shell::EngineMenuItem;
    if (webkit_context_menu_item_is_separator(item))
        return EngineMenuItem::Separator;
    switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
        return EngineMenuItem::OpenLink;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        return EngineMenuItem::OpenLinkInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        return EngineMenuItem::DownloadLink;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
        return EngineMenuItem::CopyLinkAddress;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
        return EngineMenuItem::OpenImageInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
        return EngineMenuItem::DownloadImage;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
        return EngineMenuItem::CopyImage;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
        return EngineMenuItem::CopyImageAddress;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
        return EngineMenuItem::OpenFrameInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
        return EngineMenuItem::OpenVideoInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
        return EngineMenuItem::OpenAudioInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
        return EngineMenuItem::DownloadVideo;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        return EngineMenuItem::DownloadAudio;
    default:
        return EngineMenuItem::Other;
    }
}

// Only the user's hand opens a menu that may hand an address on. The engine names what opened
// it: a press of a pointer button, a key, or an event of no kind when the web view's popup-menu
// signal did (its bindings for the Menu key and Shift+F10, or assistive technology); none of them
// is open to a page. Anything else (no event at all, another button) is not taken for the user.
shell::ContextMenuTrigger triggerOf(GdkEvent* event)
{
    if (!event)
        return shell::ContextMenuTrigger::Other;
    switch (gdk_event_get_event_type(event)) {
    case GDK_BUTTON_PRESS: {
        guint button = 0;
        bool const secondary = gdk_event_get_button(event, &button) && button == GDK_BUTTON_SECONDARY;
        return secondary ? shell::ContextMenuTrigger::SecondaryButton : shell::ContextMenuTrigger::Other;
    }
    case GDK_KEY_PRESS:
    case GDK_NOTHING:
        return shell::ContextMenuTrigger::Key;
    default:
        return shell::ContextMenuTrigger::Other;
    }
}

std::optional<std::string> addressOf(char const* uri)
{
    return uri ? std::optional<std::string>(uri) : std::nullopt;
}

shell::MenuTarget targetOf(WebKitHitTestResult* hit)
{
    shell::MenuTarget target;
    if (webkit_hit_test_result_context_is_link(hit))
        target.linkAddress = addressOf(webkit_hit_test_result_get_link_uri(hit));
    if (webkit_hit_test_result_context_is_image(hit))
        target.imageAddress = addressOf(webkit_hit_test_result_get_image_uri(hit));
    return target;
}

// The item's address is the one the hit test gave when the menu was built, kept in the
// action's closure: nothing the page does afterwards can change what is opened.
struct Choice {
    std::weak_ptr<shell::WebViewClient*> client;
    shell::OpenInBrowser item;
};

void onChosen(GSimpleAction*, GVariant*, gpointer data)
{
    auto const* choice = static_cast<Choice const*>(data);
    if (auto client = choice->client.lock())
        guardCallback("a context menu item", [&] { (*client)->openInBrowser(choice->item); });
}

GObjectPtr<WebKitContextMenuItem> browserItem(shell::OpenInBrowser const& item, std::weak_ptr<shell::WebViewClient*> client)
{
    // The action is added to the menu's own action group under its name, so each item has its own.
    char const* name = item.target == shell::OpenInBrowser::Target::Link ? "open-link-in-browser" : "open-image-in-browser";
    GObjectPtr<GSimpleAction> action(g_simple_action_new(name, nullptr));
    g_signal_connect_data(action.get(), "activate", G_CALLBACK(onChosen), new Choice { std::move(client), item },
        [](gpointer data, GClosure*) { delete static_cast<Choice*>(data); }, GConnectFlags(0));
    std::string const label(shell::openInBrowserLabel(item.target));
    auto* menuItem = webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), label.c_str(), nullptr);
    return GObjectPtr<WebKitContextMenuItem>(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref_sink(menuItem)));
}

// The menu's items, each with a reference of its own, so that they survive being taken out.
std::vector<GObjectPtr<WebKitContextMenuItem>> takeItems(WebKitContextMenu* menu, std::vector<shell::EngineMenuItem>& kinds)
{
    std::vector<GObjectPtr<WebKitContextMenuItem>> items;
    for (GList* link = webkit_context_menu_get_items(menu); link; link = link->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(link->data);
        items.push_back(retained(item));
        kinds.push_back(engineItemOf(item));
    }
    webkit_context_menu_remove_all(menu);
    return items;
}

void filterSubmenus(std::vector<GObjectPtr<WebKitContextMenuItem>> const& items);

// A submenu holds only the engine's items; the same ones are dropped there.
void filterMenu(WebKitContextMenu* menu)
{
    std::vector<shell::EngineMenuItem> kinds;
    auto items = takeItems(menu, kinds);
    filterSubmenus(items);
    shell::ContextMenuRequest const request { .items = std::move(kinds) };
    for (auto const& entry : shell::planContextMenu(request, shell::DesktopHandler::Missing)) {
        if (auto const* engine = std::get_if<shell::EngineItemAt>(&entry))
            webkit_context_menu_append(menu, items[engine->index].get());
    }
}

void filterSubmenus(std::vector<GObjectPtr<WebKitContextMenuItem>> const& items)
{
    for (auto const& item : items) {
        if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item.get()))
            filterMenu(submenu);
    }
}

}

GtkContextMenu::GtkContextMenu(WebKitWebView* webView, shell::WebViewClient& client)
    : m_webView(retained(webView))
    , m_client(std::make_shared<shell::WebViewClient*>(&client))
{
    g_signal_connect(webView, "context-menu", G_CALLBACK(onContextMenu), this);
    g_signal_connect(webView, "mouse-target-changed", G_CALLBACK(onMouseTargetChanged), this);
}

GtkContextMenu::~GtkContextMenu()
{
    g_signal_handlers_disconnect_by_data(m_webView.get(), this);
}

gboolean GtkContextMenu::onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer self)
{
    // Should the menu not be rebuilt, none is shown: the engine's own would offer what the
    // shell takes out.
    return guardCallback("a context menu", true, [&] { return !static_cast<GtkContextMenu*>(self)->rebuild(menu, hit); }) ? TRUE : FALSE;
}

void GtkContextMenu::onMouseTargetChanged(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer self)
{
    guardCallback("a pointer target", [&] { static_cast<GtkContextMenu*>(self)->m_underPointer = targetOf(hit); });
}

bool GtkContextMenu::rebuild(WebKitContextMenu* menu, WebKitHitTestResult* hit)
{
    shell::ContextMenuRequest request {
        .trigger = triggerOf(webkit_context_menu_get_event(menu)),
        .target = targetOf(hit),
        .underPointer = m_underPointer,
    };
    auto items = takeItems(menu, request.items);
    filterSubmenus(items);

    auto const plan = (*m_client)->contextMenu(request);
    for (auto const& entry : plan) {
        if (auto const* engine = std::get_if<shell::EngineItemAt>(&entry))
            webkit_context_menu_append(menu, items[engine->index].get());
        else if (auto const* added = std::get_if<shell::OpenInBrowser>(&entry))
            webkit_context_menu_append(menu, browserItem(*added, m_client).get());
    }
    // A menu left with nothing in it is not shown at all.
    return !plan.empty();
}

}
