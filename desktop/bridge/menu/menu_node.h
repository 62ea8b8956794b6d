#pragma once

#include "bridge/menu/menu.h"
#include "bridge/resource_table.h"
#include "core/error.h"
#include "core/window_icon.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::bridge {

// What a page may build: the kinds of a live menu node, as pages name them.
enum class MenuNodeKind { Menu, Submenu, Normal, Check, Icon, Predefined };

std::string_view kindName(MenuNodeKind);
std::optional<MenuNodeKind> kindNamed(std::string_view);

// Bounds on what a page can build, so that no page can make the toolkit lay out an endless menu.
inline constexpr std::size_t kMaxItemsPerMenu = 1000;
inline constexpr std::size_t kMaxMenuDepth = 16;
inline constexpr std::size_t kMaxTextBytes = 1024;
inline constexpr std::size_t kMaxIdBytes = 256;

// A menu, submenu or item that pages build and change by number. Each node sits in at most one
// menu or submenu at a time, so the structure is a forest and cannot hold a cycle. Main thread.
class MenuNode {
public:
    MenuNode(MenuNodeKind, std::string id);
    ~MenuNode();

    MenuNode(MenuNode const&) = delete;
    MenuNode& operator=(MenuNode const&) = delete;

    MenuNodeKind kind() const { return m_kind; }
    std::string const& id() const { return m_id; }
    bool isContainer() const { return m_kind == MenuNodeKind::Menu || m_kind == MenuNodeKind::Submenu; }
    MenuNode* parent() const { return m_parent; }
    // The menu at the top of the structure this node is in (itself when it is in none).
    MenuNode const& root() const;
    // The number pages hold the node by; 0 before it is filed in a resource table.
    ResourceId resourceId() const { return m_resourceId; }
    std::vector<std::shared_ptr<MenuNode>> const& children() const { return m_children; }

    // The text as given, mnemonic markers included: a submenu's title or an item's label.
    std::string const& text() const { return m_text; }
    Result<void> setText(std::string);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool);
    Result<bool> checked() const;
    Result<void> setChecked(bool);
    std::optional<MenuShortcut> const& accelerator() const { return m_accelerator; }
    // Parses `text` ("CmdOrCtrl+S"); nothing removes the accelerator.
    Result<void> setAccelerator(std::optional<std::string_view> text);
    std::optional<WindowIcon> const& icon() const { return m_icon; }
    Result<void> setIcon(std::optional<WindowIcon>);
    // Only for Predefined: the item and its text before mnemonic stripping.
    void setPredefined(PredefinedMenuItem item, std::string text);

    // Puts `items` at `position` of this menu or submenu, in their order; all or none.
    Result<void> insert(std::vector<std::shared_ptr<MenuNode>> const& items, std::size_t position);
    Result<void> append(std::vector<std::shared_ptr<MenuNode>> const& items) { return insert(items, m_children.size()); }
    Result<void> prepend(std::vector<std::shared_ptr<MenuNode>> const& items) { return insert(items, 0); }
    // Takes `item` out of this menu or submenu.
    Result<std::shared_ptr<MenuNode>> remove(MenuNode const& item);
    // Takes out the item at `position`; nothing when there is none.
    Result<std::shared_ptr<MenuNode>> removeAt(std::size_t position);
    // The first node with identifier `id` below this one, depth first.
    std::shared_ptr<MenuNode> find(std::string_view id) const;

    // Grows with every change to this node or to any node below it, so that whoever shows a menu
    // outside a window can tell whether what it showed is still current.
    std::uint64_t revision() const { return m_revision; }

    // Main thread. `listener` is told of every change to any node, with the node that changed,
    // until it is removed; it may not change nodes itself.
    using ChangeListener = std::function<void(MenuNode const&)>;
    static std::uint64_t addChangeListener(ChangeListener listener);
    static void removeChangeListener(std::uint64_t handle);

    // What the toolkit is given to draw: a copy, so that later changes do not reach a menu that
    // is being shown until it is given again.
    Menu snapshotMenu() const;
    MenuItem snapshotItem() const;

private:
    Result<void> checkContainer() const;
    std::size_t depth() const;
    std::size_t height() const;
    void detach();
    // Counts a change to this node in its revision and its ancestors', then tells the listeners.
    void changed();

    MenuNodeKind const m_kind;
    std::string const m_id;
    MenuNode* m_parent = nullptr;
    std::vector<std::shared_ptr<MenuNode>> m_children;
    std::string m_text;
    bool m_enabled = true;
    bool m_checked = false;
    std::optional<MenuShortcut> m_accelerator;
    std::optional<WindowIcon> m_icon;
    std::optional<PredefinedMenuItem> m_predefined;
    ResourceId m_resourceId = 0;
    std::uint64_t m_revision = 0;

    friend class MenuNodeResource;
};

// A menu node as pages hold it in the resource table. The node knows the number it was filed
// under, so that pages can be told the numbers of the items a menu holds.
class MenuNodeResource final : public Resource {
public:
    explicit MenuNodeResource(std::shared_ptr<MenuNode> node)
        : m_node(std::move(node))
    {
    }

    // Files `node` in `table` for the page of `token`.
    static Result<ResourceId> add(ResourceTable&, PageToken const&, std::shared_ptr<MenuNode>);

    std::shared_ptr<MenuNode> const& node() const { return m_node; }
    std::size_t byteSize() const override;
    // The page can no longer name the node, so it leaves the menu it is in: a menu must not keep
    // items the table no longer counts.
    void closed() const override;

private:
    std::shared_ptr<MenuNode> m_node;
};

// Checks an identifier a page gives a node.
Result<void> checkMenuId(std::string_view);

}
