#pragma once

#include "bridge/plugin.h"
#include "bridge/plugin_host.h"
#include "plugins/menu/menu_resources.h"

#include <map>
#include <memory>
#include <string>

namespace quorvel::plugins::menu {

// The event a chosen custom item sends to pages; its payload is `{"id": <item identifier>}`.
inline constexpr char kMenuEventName[] = "quorvel://menu-event";

// The menu plugin ("plugin:menu|…"): pages build native menus, submenus and items by number,
// change them, show them as a window's menu or pop them up; choosing a custom item sends the menu
// event. Every command runs on the main thread.
class MenuPlugin final : public bridge::Plugin {
public:
    MenuPlugin();
    ~MenuPlugin() override;

    std::string const& name() const override;
    void setUp(bridge::PluginSetup&) override;
    // The page that made the menus can no longer reach them by number; menus a window shows stay.
    void onPageLoad(bridge::WebViewIdentity const&, bridge::PageLoadEvent, std::string const& url) override;

    class State;

private:
    std::shared_ptr<State> m_state;
};

}
