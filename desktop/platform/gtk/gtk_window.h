#pragma once

#include "platform/gtk/gtk_page_keys.h"
#include "platform/gtk/gtk_web_view.h"
#include "platform/gtk/gtk_window_menu.h"
#include "shell/platform.h"

#include <gtk/gtk.h>
#include <memory>
#include <optional>

namespace quorvel::gtk {

// A GtkWindow with a header bar and one web view filling its content area.
class GtkNativeWindow final : public shell::NativeWindow {
public:
    static Result<std::unique_ptr<GtkNativeWindow>> create(shell::NativeWindowSpec const&, shell::NativeWebViewSpec,
        shell::WindowClient&, shell::WebViewClient&);
    ~GtkNativeWindow() override;

    shell::NativeWebView& webView() override { return *m_webView; }
    // Null once the window is destroyed.
    GtkWindow* gtkWindow() const { return m_window ? GTK_WINDOW(m_window) : nullptr; }
    void close() override;
    bridge::WindowState state() override;
    void toggleMaximize() override;

    // Shows `menu` in this window, when there is one, and connects its shortcuts. `terminate`
    // ends the application (the Quit item of this menu or of any the window shows later).
    void installMenu(std::shared_ptr<bridge::Menu const> menu, std::function<void()> terminate);
    void setMenu(std::shared_ptr<bridge::Menu const>) override;
    void popUpMenu(std::shared_ptr<bridge::Menu const>, std::optional<LogicalPosition> position) override;
    void performMenuItem(bridge::PredefinedMenuItem const&) override;

private:
    GtkNativeWindow(shell::WindowClient&, std::unique_ptr<GtkNativeWebView>);

    void build(shell::NativeWindowSpec const&);
    GtkWidget* buildTitleBar(shell::NativeWindowSpec const&);
    void applySizes(shell::NativeWindowSpec const&, int titleBarHeight);
    void applyFlags(shell::NativeWindowSpec const&);

    static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
    static void onDestroy(GtkWidget*, gpointer self);
    static gboolean onConfigure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static void onContentAllocated(GtkWidget*, GdkRectangle*, gpointer self);
    static gboolean reportSize(gpointer self);
    static void onActiveChanged(GObject*, GParamSpec*, gpointer self);
    static void onScaleChanged(GObject*, GParamSpec*, gpointer self);
    static void onThemeSettingChanged(GObject*, GParamSpec*, gpointer self);

    void connectWindowEvents();
    void disconnectSettings();
    void cancelSizeReport();
    shell::PhysicalSize innerSize() const;
    Theme currentTheme() const;
    // False while the focused web view has lost its web process: keys then skip it.
    bool keysGoToFocus() const;
    static gboolean onKeyPress(GtkWidget*, GdkEventKey*, gpointer self);
    static gboolean onKeyRelease(GtkWidget*, GdkEventKey*, gpointer self);

    shell::WindowClient& m_client;
    std::unique_ptr<GtkNativeWebView> m_webView;
    GtkWidget* m_window = nullptr;
    GtkWidget* m_content = nullptr; // the menu bar above the web view; owned by m_window
    std::unique_ptr<GtkWindowMenu> m_menu;
    // Until the window is destroyed.
    std::unique_ptr<GtkPageKeys> m_pageKeys;
    std::function<void()> m_terminate;
    GtkSettings* m_settings = nullptr; // the screen's; lives longer than the window
    int m_colorSchemeSubscription = 0;
    // What was last reported, so that only changes become events.
    std::optional<shell::PhysicalSize> m_reportedSize;
    std::optional<shell::PhysicalPosition> m_reportedPosition;
    std::optional<bool> m_reportedActive;
    int m_reportedScale = 0;
    std::optional<Theme> m_reportedTheme;
    guint m_sizeReport = 0; // the idle source that reports the settled content size
    // What the header bar offers; GTK keeps no such flags of its own.
    bool m_maximizable = true;
    bool m_minimizable = true;
};

}
