#include "plugins/window/window_plugin.h"

#include "bridge/ipc/page_scripts.h"
#include "plugins/window/page_scripts.h"

namespace quorvel::plugins::window {

std::string const& WindowPlugin::name() const
{
    static std::string const name = "window";
    return name;
}

void WindowPlugin::setUp(bridge::PluginSetup& setup)
{
    setup.addPageScript(bridge::renderPageScript(pageScript("drag_regions")));
}

}
