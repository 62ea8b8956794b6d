/*
 * Combines the application's hook with the plugins' into one navigation answer, where a single
 * denial is enough, and passes page loads on to the same parties in the same order.
 */
#include "shell/navigation.h"

namespace quorvel::shell {

NavigationDecision compositeNavigationDecision(std::string const& url, WebViewIdentity const& webView,
    NavigationHook const& applicationHook, bool webViewKnown, PluginList const& plugins)
{
    auto parsed = Url::parse(url);
    if (!parsed)
        return NavigationDecision::Allow;
    // Asked before the check for a known web view, so the application can deny even where no
    // plugin is consulted.
    if (applicationHook && applicationHook(webView, *parsed) == NavigationVerdict::Deny)
        return NavigationDecision::Deny;
    if (!webViewKnown)
        return NavigationDecision::Allow;
    for (auto const& plugin : plugins) {
        // Plugins after the first denial are not called.
        if (plugin->onNavigation(webView, *parsed) == NavigationVerdict::Deny)
            return NavigationDecision::Deny;
    }
    return NavigationDecision::Allow;
}

void notifyPageLoad(WebViewIdentity const& webView, PageLoadEvent event, std::string const& url,
    PageLoadHook const& applicationHook, PluginList const& plugins)
{
    if (applicationHook)
        applicationHook(webView, event, url);
    for (auto const& plugin : plugins)
        plugin->onPageLoad(webView, event, url);
}

}
