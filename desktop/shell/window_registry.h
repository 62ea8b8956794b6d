#pragma once

#include "bridge/web_view_identity.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::shell {

class Window;
class WebView;

// The application's windows and their web views by label. Main thread only: every change and
// lookup happens there, so no lock is needed. A window is listed from the moment it is created
// until its destroyed notification; its web views with it.
class WindowRegistry {
public:
    WindowRegistry();
    ~WindowRegistry();

    WindowRegistry(WindowRegistry const&) = delete;
    WindowRegistry& operator=(WindowRegistry const&) = delete;

    // Adds `window`; false (and `window` is not taken) when its label is already taken.
    bool add(std::unique_ptr<Window> window);
    // Takes the window out of the table and hands it back; nothing when it is not listed.
    std::unique_ptr<Window> remove(Window const&);

    Window* findWindow(std::string_view label) const;
    WebView* findWebView(std::string_view label) const;

    // In creation order.
    std::vector<std::string> windowLabels() const;
    std::vector<bridge::WebViewIdentity> webViews() const;

    bool empty() const { return m_windows.empty(); }
    std::size_t size() const { return m_windows.size(); }
    Window* last() const { return m_windows.empty() ? nullptr : m_windows.back().get(); }

private:
    std::vector<std::unique_ptr<Window>> m_windows;
};

}
