#pragma once

#include "bridge/command_table.h"
#include "bridge/plugin_host.h"
#include "bridge/web_view_identity.h"
#include "core/url.h"

#include <string>

namespace quorvel::bridge {

enum class PageLoadEvent { Started, Finished };

enum class NavigationVerdict { Allow, Deny };

// What a plugin is given while it is set up: the host it may keep, its command table and the
// page scripts it adds. Valid only during Plugin::setUp.
class PluginSetup {
public:
    virtual ~PluginSetup() = default;

    // Outlives the plugin's every command, hook and task; the plugin may keep the reference.
    virtual PluginHost& host() = 0;
    // "plugin:<name>|<command>" runs the entry <command> of this table. Every entry must name a
    // command of the plugin's permission manifest: start-up fails otherwise.
    virtual CommandTable& commands() = 0;
    // Injected at document start into the main frame of every page, after the bridge's own
    // scripts, in plugin registration order and then in the order added. Render the text with
    // renderPageScript (bridge/ipc/page_scripts.h) so that the shell's reserved names are filled in.
    virtual void addPageScript(std::string source) = 0;
};

// A named group of native commands with hooks into the web view's life. Plugins are registered
// once, before the application runs, and set up in registration order on the main thread before
// any window exists.
class Plugin {
public:
    virtual ~Plugin() = default;

    // The name in "plugin:<name>|<command>".
    virtual std::string const& name() const = 0;

    // Registers the plugin's commands and page scripts; may keep the host and add listeners.
    virtual void setUp(PluginSetup&) = 0;

    // Asked before each navigation of a web view; the first plugin that denies wins. Main thread.
    virtual NavigationVerdict onNavigation(WebViewIdentity const&, Url const&) { return NavigationVerdict::Allow; }

    // Told when a page commits (Started) and when it finishes loading. Main thread.
    virtual void onPageLoad(WebViewIdentity const&, PageLoadEvent, std::string const& /* url */) {}

    // Told when the process running the web view's page ended (it crashed or was killed): the
    // page is gone and will never answer again, although the web view stays. Main thread.
    virtual void onWebProcessTerminated(WebViewIdentity const&) {}
};

}
