#pragma once

#include "bridge/menu/menu_node.h"
#include "bridge/resource_table.h"
#include "core/main_thread_poster.h"
#include "core/window_icon.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace quorvel::plugins::tray {

// Bounds on what pages can ask of the status area.
inline constexpr std::size_t kMaxTrayIcons = 16;
inline constexpr std::size_t kMaxTrayTextBytes = 4096;
inline constexpr std::size_t kMaxTrayIdBytes = 256;
inline constexpr std::size_t kMaxTrayPathBytes = 4096;
inline constexpr std::uint32_t kMaxTrayIconEdge = 256;

// What a tray icon shows. The plugin changes it on the main thread and then tells the shown item
// what changed; the item reads it again from there.
struct TrayIconState {
    std::string id;
    std::optional<WindowIcon> icon;
    std::string title;
    std::string tooltip;
    bool visible = true;
    // A macOS notion (a mask tinted by the system); kept so that pages read back what they set.
    bool iconAsTemplate = false;
    bool showMenuOnLeftClick = true;
    // Where icons would be written for a status area that only takes files; nothing is written.
    std::optional<std::string> tempDirPath;
    // The menu or submenu shown by the icon, read live whenever the desktop asks for it.
    std::shared_ptr<bridge::MenuNode> menu;
};

// What changed in an icon's state; Unseen for what the status area does not show.
enum class TrayChange { Icon, Title, Tooltip, Status, ItemIsMenu, Menu, Unseen };

enum class MouseButton { Left, Middle, Right };

// What the user did to a shown icon, as the status area reports it: a click at a point of the
// screen, or a scroll.
struct TrayClick {
    MouseButton button = MouseButton::Left;
    std::int32_t x = 0;
    std::int32_t y = 0;
};
struct TrayScroll {
    std::int32_t delta = 0;
    bool horizontal = false;
};
using TrayInput = std::variant<TrayClick, TrayScroll>;

// What a shown icon reports to its owner, on the main thread.
struct StatusItemHandlers {
    std::function<void(TrayInput const&)> input;
    // A menu item of the icon's menu was chosen.
    std::function<void(std::shared_ptr<bridge::MenuNode> const&)> menuItemChosen;
};

// An icon as the desktop's status area shows it; it goes from the desktop when destroyed.
// Main thread.
class StatusItem {
public:
    virtual ~StatusItem() = default;
    // Called after the plugin changed `what` in the icon's state.
    virtual void changed(TrayChange what) = 0;
};

// The desktop's status area. Main thread.
class StatusArea {
public:
    virtual ~StatusArea() = default;
    // Shows the icon described by `state` until the item returned is destroyed; it never fails:
    // when the desktop has no status area (yet) the icon is shown once one appears.
    virtual std::unique_ptr<StatusItem> show(std::shared_ptr<TrayIconState const> state, StatusItemHandlers) = 0;
};

// The status area over the session bus (StatusNotifierItem, with the menu as a dbusmenu).
std::unique_ptr<StatusArea> makeStatusNotifierArea();

// A tray icon: its state and the item showing it. Main thread.
class TrayIcon {
public:
    TrayIcon(std::shared_ptr<TrayIconState> state)
        : m_state(std::move(state))
    {
    }

    TrayIconState const& state() const { return *m_state; }
    std::shared_ptr<TrayIconState const> sharedState() const { return m_state; }
    // Changes the state with `change` and tells the shown item.
    template<typename Change>
    void change(TrayChange what, Change&& change)
    {
        change(*m_state);
        if (m_item)
            m_item->changed(what);
    }
    void show(std::unique_ptr<StatusItem> item) { m_item = std::move(item); }
    bridge::ResourceId resourceId() const { return m_resourceId; }
    void setResourceId(bridge::ResourceId id) { m_resourceId = id; }
    // The revision of the menu the status area was last told about.
    std::uint64_t shownMenuRevision = 0;

private:
    std::shared_ptr<TrayIconState> m_state;
    std::unique_ptr<StatusItem> m_item;
    bridge::ResourceId m_resourceId = 0;
};

// A tray icon as pages hold it in the resource table. Closing it (or the page that made it going
// away) takes the icon off the desktop, on the main thread.
class TrayIconResource final : public bridge::Resource {
public:
    TrayIconResource(std::shared_ptr<TrayIcon> icon, MainThreadPoster poster)
        : m_icon(std::move(icon))
        , m_poster(std::move(poster))
    {
    }
    ~TrayIconResource() override;

    std::shared_ptr<TrayIcon> const& icon() const { return m_icon; }
    std::size_t byteSize() const override;

private:
    std::shared_ptr<TrayIcon> m_icon;
    MainThreadPoster m_poster;
};

// The pixels of `icon` as the status notifier protocol wants them: ARGB, each pixel as a 32-bit
// number in network byte order (alpha first).
std::vector<std::uint8_t> networkOrderArgb(WindowIcon const& icon);

// A menu text with its mnemonic markers written for dbusmenu: "&&" is a literal "&", "&x" marks x
// (written "_x"), and a literal "_" is doubled.
std::string dbusMenuLabel(std::string_view text);

}
