#include "plugins/resources/resources_plugin.h"

#include "bridge/invocation.h"

#include <variant>

namespace quorvel::plugins::resources {

namespace {

// Releases a window's resources when it is destroyed, whatever its pages still hold.
class WindowReleaser final : public bridge::WindowEventListener {
public:
    explicit WindowReleaser(std::shared_ptr<bridge::ResourceTable> resources)
        : m_resources(std::move(resources))
    {
    }

    void windowEvent(bridge::WindowEvent const& event) override
    {
        if (std::holds_alternative<bridge::WindowDestroyed>(event.data))
            m_resources->releaseWindow(event.windowLabel);
    }

private:
    std::shared_ptr<bridge::ResourceTable> m_resources;
};

}

ResourcesPlugin::ResourcesPlugin(std::shared_ptr<bridge::ResourceTable> resources)
    : m_resources(std::move(resources))
{
}

std::string const& ResourcesPlugin::name() const
{
    static std::string const name = "resources";
    return name;
}

void ResourcesPlugin::setUp(bridge::PluginSetup& setup)
{
    // A page closes only what it made: another page's resources stay until that page closes
    // them or goes.
    setup.commands().add("close", bridge::keys("rid"), [table = m_resources](bridge::Invocation& call, bridge::ResourceId rid) {
        auto closed = table->close(rid, table->currentPage(call.webView));
        if (closed)
            call.resolver.resolve(nullptr);
        else
            call.resolver.reject(closed.error().message);
    });
    setup.host().addWindowEventListener(std::make_shared<WindowReleaser>(m_resources));
}

void ResourcesPlugin::onPageLoad(bridge::WebViewIdentity const& webView, bridge::PageLoadEvent event, std::string const&)
{
    // The page that made the resources can never close them now.
    if (event == bridge::PageLoadEvent::Started)
        m_resources->releaseWebView(webView.webViewLabel);
}

}
