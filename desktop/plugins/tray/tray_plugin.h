#pragma once

#include "bridge/page_options.h"
#include "bridge/plugin.h"
#include "bridge/resource_table.h"
#include "plugins/tray/tray_icon.h"

#include <memory>
#include <string>

namespace quorvel::plugins::tray {

// What the user did to a tray icon, sent to pages with the icon's `id` and resource id `rid`:
// `{"type": "Click", "button": "Left" | "Middle" | "Right", "buttonState": "Up", "position": {x, y}}`
// or `{"type": "Scroll", "delta": n, "orientation": "vertical" | "horizontal"}`.
inline constexpr char kTrayIconEventName[] = "quorvel://tray-icon-event";
// A chosen item of a tray icon's menu, as for window menus: `{"id": <item identifier>}`.
using bridge::kMenuEventName;

// The tray plugin ("plugin:tray|…"): pages put icons in the desktop's status area, with a title,
// tooltip and menu (a menu of the menu plugin, shown as it is at the time the desktop asks), and
// hear of clicks and of chosen menu items through events. Icons are resources: closing one, or the
// page that made it going away, takes it off the desktop. Every command runs on the main thread.
class TrayPlugin final : public bridge::Plugin {
public:
    // Icons are filed in `resources` and shown in `area` (the session bus's status notifier
    // protocol when none is given).
    explicit TrayPlugin(std::shared_ptr<bridge::ResourceTable> resources, std::unique_ptr<StatusArea> area = nullptr);
    ~TrayPlugin() override;

    std::string const& name() const override;
    void setUp(bridge::PluginSetup&) override;

    class State;

private:
    std::shared_ptr<bridge::ResourceTable> m_resources;
    std::unique_ptr<StatusArea> m_area;
    std::shared_ptr<State> m_state;
};

}
