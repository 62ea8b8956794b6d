#pragma once

#include "bridge/plugin.h"
#include "bridge/resource_table.h"

#include <memory>
#include <string>

namespace quorvel::plugins::resources {

// The resources plugin ("plugin:resources|close"): closes a resource of the application's resource
// table by id, for the page that made it. It also keeps the table to the pages that use it: when a web view commits
// a new page, or a window is destroyed, the resources their pages made are released.
class ResourcesPlugin final : public bridge::Plugin {
public:
    explicit ResourcesPlugin(std::shared_ptr<bridge::ResourceTable>);

    std::string const& name() const override;
    void setUp(bridge::PluginSetup&) override;
    void onPageLoad(bridge::WebViewIdentity const&, bridge::PageLoadEvent, std::string const& url) override;

private:
    std::shared_ptr<bridge::ResourceTable> m_resources;
};

}
