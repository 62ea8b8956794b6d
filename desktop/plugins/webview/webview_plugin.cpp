#include "plugins/webview/webview_plugin.h"

#include "bridge/ipc/page_scripts.h"
#include "plugins/webview/page_scripts.h"

namespace quorvel::plugins::webview {

std::string const& WebViewPlugin::name() const
{
    static std::string const name = "webview";
    return name;
}

void WebViewPlugin::setUp(bridge::PluginSetup& setup)
{
    setup.addPageScript(bridge::renderPageScript(pageScript("print")));
}

}
