#pragma once

#include "bridge/plugin.h"

#include <string>

namespace quorvel::plugins::webview {

// The web view plugin ("plugin:webview|…"). Its page script replaces window.print with an
// invocation of its print command, so that access control decides whether a page may print.
class WebViewPlugin final : public bridge::Plugin {
public:
    std::string const& name() const override;
    void setUp(bridge::PluginSetup&) override;
};

}
