#pragma once

#include "bridge/plugin.h"

#include <string>

namespace quorvel::plugins::webview {

// The web view plugin's granted commands ("plugin:webview|…"): the web views, and a web view's
// position in its window's content area and its size, in physical pixels. Those take an
// optional `label` naming the web view, by default the caller's; a label that names no web view
// is an error. This build ships no developer tools: toggling them succeeds and changes nothing.
// Its page script replaces window.print with an invocation of its print command, so that access
// control decides whether a page may print.
class WebViewPlugin final : public bridge::Plugin {
public:
    std::string const& name() const override;
    void setUp(bridge::PluginSetup&) override;
};

}
