#pragma once

#include "core/url.h"

#include <optional>
#include <string>

namespace quorvel::bridge {

// The window and web view a page lives in.
struct WebViewIdentity {
    std::string windowLabel;
    std::string webViewLabel;
};

struct Invocation;

enum class PageLoadEvent { Started, Finished };

enum class NavigationVerdict { Allow, Deny };

// A named group of native commands with hooks into the web view's life. Plugins are registered
// once, before the application runs, and are then shared read-only by every web view.
class Plugin {
public:
    virtual ~Plugin() = default;

    // The name in "plugin:<name>|<command>".
    virtual std::string const& name() const = 0;

    // Injected at document start into the main frame of every page, in registration order.
    virtual std::optional<std::string> initializationScript() const { return std::nullopt; }

    // Asked before each navigation of a web view; the first plugin that denies wins.
    virtual NavigationVerdict onNavigation(WebViewIdentity const&, Url const&) { return NavigationVerdict::Allow; }

    // Handles one of this plugin's commands; `Invocation::command` is the bare name ("open_url").
    // Returns false when the plugin has no such command, leaving the resolver alone.
    virtual bool handleCommand(Invocation&) { return false; }

    // Told when a page commits (Started) and when it finishes loading.
    virtual void onPageLoad(WebViewIdentity const&, PageLoadEvent, std::string const& /* url */) {}
};

}
