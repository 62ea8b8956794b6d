/*
 * Owns the windows in a vector and searches it linearly. Lookups go by label, but removal goes by
 * address. The pointers handed out are borrowed: they survive growth of the vector, since each
 * window is allocated separately, but not the window's destruction.
 */
#include "shell/window_registry.h"

#include "shell/window.h"

#include <algorithm>

namespace quorvel::shell {

// Defined here, where Window is a complete type, because the header only declares it and
// destroying a unique_ptr needs the full definition.
WindowRegistry::WindowRegistry() = default;
WindowRegistry::~WindowRegistry() = default;

bool WindowRegistry::add(std::unique_ptr<Window> window)
{
    if (!window || findWindow(window->label()))
        return false;
    m_windows.push_back(std::move(window));
    return true;
}

std::unique_ptr<Window> WindowRegistry::remove(Window const& window)
{
    auto found = std::ranges::find_if(m_windows, [&](auto const& entry) { return entry.get() == &window; });
    if (found == m_windows.end())
        return nullptr;
    // Moved out before the erase, which would otherwise destroy the window. The caller now owns
    // it, and dropping the result destroys it.
    auto removed = std::move(*found);
    m_windows.erase(found);
    return removed;
}

Window* WindowRegistry::findWindow(std::string_view label) const
{
    auto found = std::ranges::find_if(m_windows, [&](auto const& window) { return window->label() == label; });
    return found == m_windows.end() ? nullptr : found->get();
}

WebView* WindowRegistry::findWebView(std::string_view label) const
{
    auto found = std::ranges::find_if(m_windows, [&](auto const& window) { return window->webView().label() == label; });
    return found == m_windows.end() ? nullptr : &(*found)->webView();
}

std::vector<std::string> WindowRegistry::windowLabels() const
{
    std::vector<std::string> labels;
    for (auto const& window : m_windows)
        labels.push_back(window->label());
    return labels;
}

std::vector<bridge::WebViewIdentity> WindowRegistry::webViews() const
{
    std::vector<bridge::WebViewIdentity> identities;
    for (auto const& window : m_windows)
        identities.push_back(window->webView().identity());
    return identities;
}

}
