#include "platform/gtk/gtk_window.h"

#include "platform/gtk/callback_guard.h"
#include "platform/gtk/gtk_color_scheme.h"
#include "platform/gtk/gtk_window_icon.h"

#include <algorithm>
#include <cstdio>
#include <gdk/gdkwayland.h>
#include <string>

namespace quorvel::gtk {

namespace {

std::string cssColor(Color color)
{
    char text[32];
    std::snprintf(text, sizeof text, "rgba(%u,%u,%u,%.4f)", color.red, color.green, color.blue, color.alpha / 255.0);
    return text;
}

// The window's background colour under a transparent title bar: the header bar takes the window's
// colour and loses its own border, so the title bar reads as part of the window. Its buttons, and
// the menu bar's titles below it, stay light so they remain visible on a dark background; a
// hovered or pressed button is only lit a little, so its light icon stays readable.
void applyBackground(GtkWidget* window, GtkWidget* titleBar, Color color, bool titleBarTransparent)
{
    std::string css = "window.quorvel-window { background: " + cssColor(color) + "; }";
    if (titleBarTransparent) {
        css += " headerbar.quorvel-titlebar { background: " + cssColor(color)
            + "; border: none; box-shadow: none; color: #e6e4ec; }"
              " headerbar.quorvel-titlebar button { color: #e6e4ec; }"
              " headerbar.quorvel-titlebar button:hover, headerbar.quorvel-titlebar button:checked"
              " { background-image: none; background-color: rgba(230,228,236,0.16); border-color: transparent; box-shadow: none; }"
              " window.quorvel-window menubar > menuitem { color: #e6e4ec; }";
    }
    // One screen-wide provider; the classes confine its rules to this window and its title bar.
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window), GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_class(gtk_widget_get_style_context(window), "quorvel-window");
    if (titleBar)
        gtk_style_context_add_class(gtk_widget_get_style_context(titleBar), "quorvel-titlebar");
    g_object_unref(provider);
}

std::string decorationLayout(shell::NativeWindowSpec const& spec)
{
    std::string buttons;
    auto add = [&](bool enabled, char const* name) {
        if (!enabled)
            return;
        if (!buttons.empty())
            buttons += ",";
        buttons += name;
    };
    add(spec.minimizable, "minimize");
    add(spec.maximizable && spec.resizable, "maximize");
    add(spec.closable, "close");
    return "menu:" + buttons;
}

}

GtkNativeWindow::GtkNativeWindow(shell::WindowClient& client, std::unique_ptr<GtkNativeWebView> webView)
    : m_client(client)
    , m_webView(std::move(webView))
{
}

Result<std::unique_ptr<GtkNativeWindow>> GtkNativeWindow::create(shell::NativeWindowSpec const& windowSpec,
    shell::NativeWebViewSpec webViewSpec, shell::WindowClient& windowClient, shell::WebViewClient& webViewClient)
{
    QUORVEL_TRY(auto webView, GtkNativeWebView::create(std::move(webViewSpec), webViewClient));
    std::unique_ptr<GtkNativeWindow> window(new GtkNativeWindow(windowClient, std::move(webView)));
    // The load starts the engine's web process, which then starts up while the window is built,
    // realised and drawn instead of after it: the first request goes out sooner.
    window->m_webView->loadFirstPage();
    window->build(windowSpec);
    if (!window->m_window)
        return fail("the native window could not be created");
    return window;
}

GtkNativeWindow::~GtkNativeWindow()
{
    disconnectSettings();
    cancelSizeReport();
    if (!m_window)
        return;
    g_signal_handlers_disconnect_by_data(m_webView->widget(), this);
    g_signal_handlers_disconnect_by_data(m_window, this);
    GtkWidget* window = m_window;
    m_window = nullptr;
    gtk_widget_destroy(window);
}

void GtkNativeWindow::close()
{
    if (m_window)
        gtk_widget_destroy(m_window);
}

void GtkNativeWindow::installMenu(std::shared_ptr<bridge::Menu const> menu, std::function<void()> terminate)
{
    m_terminate = std::move(terminate);
    if (menu)
        setMenu(std::move(menu));
}

void GtkNativeWindow::setMenu(std::shared_ptr<bridge::Menu const> menu)
{
    if (!m_window || !menu)
        return;
    if (m_menu) {
        m_menu->replaceMenu(std::move(menu));
        return;
    }
    m_menu = std::make_unique<GtkWindowMenu>(std::move(menu), GTK_WINDOW(m_window), GTK_BOX(m_content), m_terminate,
        [this](std::string const& itemId) { m_client.menuItemActivated(itemId); });
}

void GtkNativeWindow::popUpMenu(std::shared_ptr<bridge::Menu const> menu, std::optional<LogicalPosition> position)
{
    if (!m_window || !menu)
        return;
    if (!m_menu)
        setMenu(std::make_shared<bridge::Menu const>());
    std::optional<std::pair<double, double>> at;
    if (position)
        at = std::pair { position->x, position->y };
    m_menu->popUp(std::move(menu), at, m_webView->widget());
}

void GtkNativeWindow::performMenuItem(bridge::PredefinedMenuItem const& item)
{
    if (!m_window)
        return;
    if (!m_menu)
        setMenu(std::make_shared<bridge::Menu const>());
    m_menu->itemChosen(item);
}

void GtkNativeWindow::build(shell::NativeWindowSpec const& spec)
{
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (spec.icon)
        setWindowIcon(GTK_WINDOW(m_window), *spec.icon);

    GtkWidget* titleBar = spec.decorations ? buildTitleBar(spec) : nullptr;
    // After the title bar: a header bar set as the title bar gives the window its own title
    // (none), and the system then showed the application's name in the window's place.
    gtk_window_set_title(GTK_WINDOW(m_window), spec.title.c_str());
    if (!spec.decorations)
        gtk_window_set_decorated(GTK_WINDOW(m_window), FALSE);
    if (spec.backgroundColor)
        applyBackground(m_window, titleBar, *spec.backgroundColor, spec.titleBarTransparent);

    // A hidden widget asks for no space, so the title bar is shown before it is measured.
    int titleBarHeight = 0;
    if (titleBar && !spec.contentUnderTitleBar) {
        gtk_widget_show_all(titleBar);
        gtk_widget_get_preferred_height(titleBar, nullptr, &titleBarHeight);
    }

    m_content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(m_content), m_webView->widget(), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(m_window), m_content);
    applySizes(spec, titleBarHeight);
    applyFlags(spec);

    g_signal_connect(m_window, "delete-event", G_CALLBACK(onDeleteEvent), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(onDestroy), this);
    m_pageKeys = std::make_unique<GtkPageKeys>(GTK_WINDOW(m_window), m_webView->webView());
    g_signal_connect(m_window, "key-press-event", G_CALLBACK(onKeyPress), this);
    g_signal_connect(m_window, "key-release-event", G_CALLBACK(onKeyRelease), this);
    connectWindowEvents();

    if (spec.visible) {
        gtk_widget_show_all(m_window);
        gtk_widget_grab_focus(m_webView->widget());
        if (spec.focus)
            gtk_window_present(GTK_WINDOW(m_window));
    }
    if (spec.fullscreen)
        gtk_window_fullscreen(GTK_WINDOW(m_window));
    if (spec.maximized)
        gtk_window_maximize(GTK_WINDOW(m_window));
}

GtkWidget* GtkNativeWindow::buildTitleBar(shell::NativeWindowSpec const& spec)
{
    GtkWidget* titleBar = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(titleBar), TRUE);
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(titleBar), decorationLayout(spec).c_str());
    if (spec.titleHidden) {
        // The title stays set on the window (for the window list and the task switcher) but
        // the bar draws nothing in its place.
        gtk_header_bar_set_custom_title(GTK_HEADER_BAR(titleBar), gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    }
    gtk_window_set_titlebar(GTK_WINDOW(m_window), titleBar);
    return titleBar;
}

void GtkNativeWindow::applySizes(shell::NativeWindowSpec const& spec, int titleBarHeight)
{
    // GTK sizes a window with a client-side title bar by its content: the default size and the
    // geometry hints leave the title bar out, but the position is the title bar's top-left.
    gtk_window_set_default_size(GTK_WINDOW(m_window), int(spec.innerSize.width), int(spec.innerSize.height));
    if (spec.minInnerSize)
        gtk_widget_set_size_request(m_webView->widget(), int(spec.minInnerSize->width), int(spec.minInnerSize->height));
    if (spec.maxInnerSize) {
        GdkGeometry geometry {};
        geometry.max_width = int(spec.maxInnerSize->width);
        geometry.max_height = int(spec.maxInnerSize->height);
        gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &geometry, GDK_HINT_MAX_SIZE);
    }
    // A Wayland client cannot place its windows: where the window goes is the compositor's call.
    if (spec.contentPosition && !GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(m_window)))
        gtk_window_move(GTK_WINDOW(m_window), int(spec.contentPosition->x), int(spec.contentPosition->y) - titleBarHeight);
}

void GtkNativeWindow::applyFlags(shell::NativeWindowSpec const& spec)
{
    auto* window = GTK_WINDOW(m_window);
    m_maximizable = spec.maximizable;
    m_minimizable = spec.minimizable;
    gtk_window_set_resizable(window, spec.resizable);
    gtk_window_set_deletable(window, spec.closable);
    gtk_window_set_accept_focus(window, spec.focusable);
    gtk_window_set_focus_on_map(window, spec.focus);
    gtk_window_set_keep_above(window, spec.alwaysOnTop);
    gtk_window_set_keep_below(window, spec.alwaysOnBottom);
    gtk_window_set_skip_taskbar_hint(window, spec.skipTaskbar);
    if (spec.visibleOnAllWorkspaces)
        gtk_window_stick(window);
    if (spec.theme) {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
            *spec.theme == Theme::Dark ? TRUE : FALSE, nullptr);
    }
}

gboolean GtkNativeWindow::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self)
{
    // Returning TRUE keeps the window; FALSE lets GTK destroy it, as it does when the shell could
    // not decide.
    return guardCallback("a close request", true, [&] { return static_cast<GtkNativeWindow*>(self)->m_client.closeRequested(); })
        ? FALSE : TRUE;
}

void GtkNativeWindow::onDestroy(GtkWidget*, gpointer self)
{
    auto* window = static_cast<GtkNativeWindow*>(self);
    window->m_pageKeys.reset();
    window->disconnectSettings();
    window->cancelSizeReport();
    g_signal_handlers_disconnect_by_data(window->m_webView->widget(), window);
    g_signal_handlers_disconnect_by_data(window->m_content, window);
    window->m_window = nullptr;
    guardCallback("a window's destruction", [&] { window->m_client.destroyed(); });
}

bool GtkNativeWindow::keysGoToFocus() const
{
    return m_webView->takesKeys() || gtk_window_get_focus(GTK_WINDOW(m_window)) != m_webView->widget();
}

void GtkNativeWindow::connectWindowEvents()
{
    g_signal_connect(m_window, "configure-event", G_CALLBACK(onConfigure), this);
    g_signal_connect(m_window, "notify::is-active", G_CALLBACK(onActiveChanged), this);
    g_signal_connect(m_window, "notify::scale-factor", G_CALLBACK(onScaleChanged), this);
    g_signal_connect(m_content, "size-allocate", G_CALLBACK(onContentAllocated), this);
    m_settings = gtk_widget_get_settings(m_window);
    g_signal_connect(m_settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(onThemeSettingChanged), this);
    g_signal_connect(m_settings, "notify::gtk-theme-name", G_CALLBACK(onThemeSettingChanged), this);
    m_colorSchemeSubscription = GtkColorSchemePortal::instance().subscribe([this] { onThemeSettingChanged(nullptr, nullptr, this); });
    m_reportedScale = gtk_widget_get_scale_factor(m_window);
    m_reportedTheme = currentTheme();
}

void GtkNativeWindow::disconnectSettings()
{
    if (m_colorSchemeSubscription)
        GtkColorSchemePortal::instance().unsubscribe(m_colorSchemeSubscription);
    m_colorSchemeSubscription = 0;
    if (m_settings)
        g_signal_handlers_disconnect_by_data(m_settings, this);
    m_settings = nullptr;
}

// The content area below the title bar, as the window queries report it.
shell::PhysicalSize GtkNativeWindow::innerSize() const
{
    GtkAllocation allocation;
    gtk_widget_get_allocation(m_content, &allocation);
    int const scale = gtk_widget_get_scale_factor(m_content);
    return { static_cast<std::uint32_t>(std::max(allocation.width, 0) * scale), static_cast<std::uint32_t>(std::max(allocation.height, 0) * scale) };
}

Theme GtkNativeWindow::currentTheme() const
{
    gboolean preferDark = FALSE;
    char* themeName = nullptr;
    g_object_get(gtk_widget_get_settings(m_window), "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &themeName, nullptr);
    std::string const name = themeName ? themeName : "";
    g_free(themeName);
    bool const darkVariant = name.ends_with("-dark") || name.ends_with(":dark") || name.ends_with("-Dark");
    // Dark when GTK's settings or the desktop's preference say so.
    bool const desktopPrefersDark = GtkColorSchemePortal::instance().preference() == Theme::Dark;
    return preferDark || darkVariant || desktopPrefersDark ? Theme::Dark : Theme::Light;
}

gboolean GtkNativeWindow::onConfigure(GtkWidget* widget, GdkEventConfigure* event, gpointer self)
{
    auto* window = static_cast<GtkNativeWindow*>(self);
    int const scale = gtk_widget_get_scale_factor(widget);
    shell::PhysicalPosition const position { event->x * scale, event->y * scale };
    if (window->m_reportedPosition != position) {
        bool const first = !window->m_reportedPosition;
        window->m_reportedPosition = position;
        // The first configure places the window; only later ones are moves.
        if (!first)
            guardCallback("a window move", [&] { window->m_client.moved(position); });
    }
    return FALSE;
}

void GtkNativeWindow::onContentAllocated(GtkWidget*, GdkRectangle*, gpointer self)
{
    // Under Wayland, entering or leaving full screen or maximising lays the window out twice in
    // one turn of the loop: first at the new size plus the client-side shadow margins of the old
    // state (52 pixels too large or too small), then without them. The size is reported once
    // the layout has settled, so that only the second one becomes an event.
    auto* window = static_cast<GtkNativeWindow*>(self);
    if (!window->m_sizeReport)
        window->m_sizeReport = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, reportSize, window, nullptr);
}

void GtkNativeWindow::cancelSizeReport()
{
    if (m_sizeReport)
        g_source_remove(m_sizeReport);
    m_sizeReport = 0;
}

gboolean GtkNativeWindow::reportSize(gpointer self)
{
    auto* window = static_cast<GtkNativeWindow*>(self);
    window->m_sizeReport = 0;
    if (!window->m_window)
        return G_SOURCE_REMOVE;
    auto const size = window->innerSize();
    if (window->m_reportedSize == size)
        return G_SOURCE_REMOVE;
    bool const first = !window->m_reportedSize;
    window->m_reportedSize = size;
    // The first allocation is the window's initial size, not a resize.
    if (!first)
        guardCallback("a window resize", [&] { window->m_client.resized(size); });
    return G_SOURCE_REMOVE;
}

void GtkNativeWindow::onActiveChanged(GObject*, GParamSpec*, gpointer self)
{
    auto* window = static_cast<GtkNativeWindow*>(self);
    bool const active = gtk_window_is_active(GTK_WINDOW(window->m_window));
    if (window->m_reportedActive == active)
        return;
    window->m_reportedActive = active;
    guardCallback("a focus change", [&] { window->m_client.focusChanged(active); });
}

void GtkNativeWindow::onScaleChanged(GObject*, GParamSpec*, gpointer self)
{
    auto* window = static_cast<GtkNativeWindow*>(self);
    int const scale = gtk_widget_get_scale_factor(window->m_window);
    if (scale == window->m_reportedScale)
        return;
    window->m_reportedScale = scale;
    guardCallback("a scale change", [&] { window->m_client.scaleChanged(scale, window->innerSize()); });
}

void GtkNativeWindow::onThemeSettingChanged(GObject*, GParamSpec*, gpointer self)
{
    auto* window = static_cast<GtkNativeWindow*>(self);
    if (!window->m_window)
        return;
    auto const theme = window->currentTheme();
    if (window->m_reportedTheme == theme)
        return;
    window->m_reportedTheme = theme;
    guardCallback("a theme change", [&] { window->m_client.themeChanged(theme); });
}

gboolean GtkNativeWindow::onKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer self)
{
    // The web view sees every key first; WebKit sends back the keys the page did not consume,
    // and only those reach the window's accelerators (the menu's shortcuts). A web view whose
    // page is gone with its process sees none.
    auto* window = GTK_WINDOW(widget);
    auto* nativeWindow = static_cast<GtkNativeWindow*>(self);
    auto* menu = nativeWindow->m_menu.get();
    if (menu)
        menu->keyPressArrived(event);
    // Keys the page is given are remembered until it hands them back, for a page that stops
    // answering (GtkPageKeys).
    bool const toPage = nativeWindow->m_webView->takesKeys() && gtk_window_get_focus(window) == nativeWindow->m_webView->widget();
    if (nativeWindow->keysGoToFocus() && gtk_window_propagate_key_event(window, event)) {
        if (toPage && nativeWindow->m_pageKeys)
            nativeWindow->m_pageKeys->taken(event);
        return TRUE;
    }
    if (toPage && nativeWindow->m_pageKeys)
        nativeWindow->m_pageKeys->handedBack(event);
    if (menu)
        menu->keyPressUnconsumed(event);
    gtk_window_activate_key(window, event);
    return TRUE;
}

gboolean GtkNativeWindow::onKeyRelease(GtkWidget* widget, GdkEventKey* event, gpointer self)
{
    // WebKit takes every release and sends none back, so the window's default handling must not
    // hand them in a second time.
    auto* nativeWindow = static_cast<GtkNativeWindow*>(self);
    if (nativeWindow->keysGoToFocus())
        gtk_window_propagate_key_event(GTK_WINDOW(widget), event);
    if (auto* menu = nativeWindow->m_menu.get())
        menu->keyReleaseArrived(event);
    return TRUE;
}

}
