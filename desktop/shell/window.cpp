/*
 * Connects one native window with the event hub. Signals from the native side become events that
 * deliver() stamps with the window's label, while calls from the application are passed to the
 * native window that adopt() supplies; until then they do nothing or return an error.
 * closeRequested() asks the hub for permission, whereas destroy() closes without asking.
 */
#include "shell/window.h"

namespace quorvel::shell {

// The window and its web view share one label. The window keeps no copy: label() reads it back
// from the web view.
Window::Window(std::string const& label, EventHub& events, DestroyedHandler onDestroyed)
    : m_events(events)
    , m_onDestroyed(std::move(onDestroyed))
    , m_webView(std::make_shared<WebView>(label, label))
{
}

// Members are destroyed in reverse order of declaration, so the native window goes before this
// window's hold on the web view.
Window::~Window() = default;

void Window::adopt(std::unique_ptr<NativeWindow> native)
{
    // The window owns the native window; the web view only borrows its part of it.
    m_native = std::move(native);
    m_webView->attach(m_native->webView());
}

void Window::requestClose()
{
    if (closeRequested())
        destroy();
}

void Window::destroy()
{
    if (m_native)
        m_native->close();
}

Result<bridge::WindowState> Window::state() const
{
    if (!m_native)
        return fail("window " + label() + " has no native window");
    auto state = m_native->state();
    state.label = label();
    return state;
}

void Window::toggleMaximize()
{
    if (m_native)
        m_native->toggleMaximize();
}

bool Window::closeRequested()
{
    // Set anew by each request, so a later one that is let through clears an earlier hold.
    m_closeHeld = m_events.requestClose(label()) == CloseDecision::Keep;
    return !m_closeHeld;
}

void Window::destroyed()
{
    // Detaching first means that listeners to the event find the web view already unattached. The
    // callback comes last because it may delete this window; touch no member after it.
    m_webView->detach();
    deliver(bridge::WindowDestroyed {});
    if (m_onDestroyed)
        m_onDestroyed(*this);
}

void Window::resized(PhysicalSize size)
{
    deliver(bridge::WindowResized { size });
}

void Window::moved(PhysicalPosition position)
{
    deliver(bridge::WindowMoved { position });
}

void Window::focusChanged(bool focused)
{
    if (focused)
        deliver(bridge::WindowFocused {});
    else
        deliver(bridge::WindowBlurred {});
}

void Window::scaleChanged(double scaleFactor, PhysicalSize innerSize)
{
    deliver(bridge::ScaleChanged { scaleFactor, innerSize });
}

void Window::themeChanged(Theme theme)
{
    deliver(bridge::ThemeChanged { theme });
}

Result<void> Window::setMenu(std::shared_ptr<bridge::Menu const> menu)
{
    if (!m_native)
        return fail("the window " + label() + " has no native window");
    m_native->setMenu(std::move(menu));
    return {};
}

Result<void> Window::popUpMenu(std::shared_ptr<bridge::Menu const> menu, std::optional<LogicalPosition> position)
{
    if (!m_native)
        return fail("the window " + label() + " has no native window");
    m_native->popUpMenu(std::move(menu), position);
    return {};
}

Result<void> Window::performMenuItem(bridge::PredefinedMenuItem const& item)
{
    if (!m_native)
        return fail("the window " + label() + " has no native window");
    m_native->performMenuItem(item);
    return {};
}

void Window::menuItemActivated(std::string const& itemId)
{
    m_events.menuItemActivated({ .itemId = itemId, .windowLabel = label() });
}

void Window::deliver(bridge::WindowEventData data)
{
    m_events.deliver({ .windowLabel = label(), .data = std::move(data) });
}

}
