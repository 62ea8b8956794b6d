#pragma once

#include "bridge/page_options.h"
#include "bridge/plugin.h"
#include "bridge/plugin_host.h"
#include "bridge/resource_table.h"

#include <map>
#include <memory>
#include <string>

namespace quorvel::plugins::menu {

// The event a chosen custom item sends to pages; its payload is `{"id": <item identifier>}`.
using bridge::kMenuEventName;

// The menu plugin ("plugin:menu|…"): pages build native menus, submenus and items by number,
// change them, show them as a window's menu or pop them up; choosing a custom item sends the menu
// event. Every command runs on the main thread.
class MenuPlugin final : public bridge::Plugin {
public:
    // Menus and items are filed in `resources`, beside the other resources pages hold by number:
    // they go with the page that made them or when a page closes them, and a menu a window
    // shows stays shown.
    explicit MenuPlugin(std::shared_ptr<bridge::ResourceTable> resources);
    ~MenuPlugin() override;

    std::string const& name() const override;
    void setUp(bridge::PluginSetup&) override;

    class State;

private:
    std::shared_ptr<bridge::ResourceTable> m_resources;
    std::shared_ptr<State> m_state;
};

}
