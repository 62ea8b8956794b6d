#pragma once

#include "bridge/plugin.h"
#include "bridge/resource_table.h"

#include <memory>
#include <string>

namespace quorvel::plugins::image {

// The image plugin ("plugin:image|…"): native images made from RGBA pixels, from PNG or ICO
// data or files, and read back as pixels and size. Images live in the application's resource
// table under numeric ids; decoding and reading files run on a worker.
class ImagePlugin final : public bridge::Plugin {
public:
    explicit ImagePlugin(std::shared_ptr<bridge::ResourceTable>);

    std::string const& name() const override;
    void setUp(bridge::PluginSetup&) override;

private:
    std::shared_ptr<bridge::ResourceTable> m_resources;
};

}
