#pragma once

#include "bridge/plugin_host.h"
#include "shell/event_hub.h"
#include "shell/platform.h"
#include "shell/web_view.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::shell {

// One window of the application and its one web view: turns the backend's window signals into
// window events on the hub, and lets the hub's listeners decide a close request. Main thread.
class Window final : public WindowClient, public bridge::HostWindow {
public:
    // Called once the native window is gone, after the WindowDestroyed event.
    using DestroyedHandler = std::function<void(Window&)>;

    Window(std::string const& label, EventHub&, DestroyedHandler);
    ~Window() override;

    std::string const& label() const override { return m_webView->windowLabel(); }
    std::vector<std::string> webViewLabels() const override { return { m_webView->label() }; }
    WebView& webView() { return *m_webView; }
    // Kept by the web view's scheme and message handlers, which must notice when it is gone.
    std::weak_ptr<WebView> webViewHandle() const { return m_webView; }

    void adopt(std::unique_ptr<NativeWindow>);

    void requestClose() override;
    // Whether the last close request was held back by a listener and the window is still open.
    bool closeHeld() const { return m_closeHeld; }
    // The page that may have held the close back has been replaced: it will not release it.
    void forgetHeldClose() { m_closeHeld = false; }
    void destroy() override;
    Result<void> setMenu(std::shared_ptr<bridge::Menu const>) override;
    Result<void> popUpMenu(std::shared_ptr<bridge::Menu const>, std::optional<LogicalPosition>) override;
    Result<bridge::WindowState> state() const override;
    void toggleMaximize() override;
    Result<void> performMenuItem(bridge::PredefinedMenuItem const&) override;

    bool closeRequested() override;
    void destroyed() override;
    void resized(PhysicalSize) override;
    void moved(PhysicalPosition) override;
    void focusChanged(bool focused) override;
    void scaleChanged(double scaleFactor, PhysicalSize innerSize) override;
    void themeChanged(Theme) override;
    void menuItemActivated(std::string const& itemId) override;

private:
    void deliver(bridge::WindowEventData);

    EventHub& m_events;
    DestroyedHandler m_onDestroyed;
    std::shared_ptr<WebView> m_webView;
    std::unique_ptr<NativeWindow> m_native;
    bool m_closeHeld = false;
};

}
