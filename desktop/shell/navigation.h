#pragma once

#include "bridge/plugin.h"
#include "shell/platform.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::shell {

using bridge::NavigationVerdict;
using bridge::PageLoadEvent;
using bridge::WebViewIdentity;

// The application's own hooks, asked before the plugins'.
using NavigationHook = std::function<NavigationVerdict(WebViewIdentity const&, Url const&)>;
using PageLoadHook = std::function<void(WebViewIdentity const&, PageLoadEvent, std::string const& url)>;

using PluginList = std::vector<std::shared_ptr<bridge::Plugin>>;

// The shell's navigation decision for a web view: an address that does not parse is allowed;
// then the application's hook may deny; a web view the shell no longer knows is allowed; then
// each plugin is asked in registration order and the first that denies wins.
NavigationDecision compositeNavigationDecision(std::string const& url, WebViewIdentity const&, NavigationHook const&,
    bool webViewKnown, PluginList const&);

// Tells the application's hook and then every plugin, in registration order, about a page load.
void notifyPageLoad(WebViewIdentity const&, PageLoadEvent, std::string const& url, PageLoadHook const&, PluginList const&);

}
