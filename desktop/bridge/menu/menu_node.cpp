/*
 * Keeps the live tree of menu nodes that pages build and change. A node owns its children through
 * shared pointers and points back to its parent with a plain pointer, so both sides must be
 * updated together. Changes end in changed(), which raises the revision of the node and its
 * ancestors and then calls the process-wide listeners. Snapshots copy a subtree into plain menu
 * values, and MenuNodeResource ties a node to its number in the resource table and takes it out of
 * its menu on closing.
 */
#include "bridge/menu/menu_node.h"

#include "bridge/menu/accelerator.h"

#include <algorithm>
#include <array>
#include <set>

namespace quorvel::bridge {

namespace {

struct KindEntry {
    std::string_view name;
    MenuNodeKind kind;
};

// Read in both directions, by kindName() and kindNamed(). Matching is case-sensitive, and the name
// for Normal is "MenuItem".
constexpr std::array kKinds {
    KindEntry { "Menu", MenuNodeKind::Menu },
    KindEntry { "Submenu", MenuNodeKind::Submenu },
    KindEntry { "MenuItem", MenuNodeKind::Normal },
    KindEntry { "Check", MenuNodeKind::Check },
    KindEntry { "Icon", MenuNodeKind::Icon },
    KindEntry { "Predefined", MenuNodeKind::Predefined },
};

std::string quoted(std::string_view text)
{
    return "`" + std::string(text) + "`";
}

// One list serves all nodes. Handles start at 1 and only go up, so 0 is never a handle and a
// removed one is not given out again.
struct ChangeListeners {
    std::uint64_t next = 1;
    std::vector<std::pair<std::uint64_t, MenuNode::ChangeListener>> listeners;
};

ChangeListeners& changeListeners()
{
    static ChangeListeners listeners;
    return listeners;
}

std::string describe(MenuNode const& node)
{
    return std::string(node.kind() == MenuNodeKind::Menu || node.kind() == MenuNodeKind::Submenu ? "menu " : "menu item ") + quoted(node.id());
}

}

std::string_view kindName(MenuNodeKind kind)
{
    for (auto const& entry : kKinds) {
        if (entry.kind == kind)
            return entry.name;
    }
    return {};
}

std::optional<MenuNodeKind> kindNamed(std::string_view name)
{
    for (auto const& entry : kKinds) {
        if (entry.name == name)
            return entry.kind;
    }
    return std::nullopt;
}

Result<void> checkMenuId(std::string_view id)
{
    if (id.empty())
        return fail("a menu identifier cannot be empty");
    if (id.size() > kMaxIdBytes)
        return fail("a menu identifier is at most " + std::to_string(kMaxIdBytes) + " bytes long");
    if (id.find('\0') != std::string_view::npos)
        return fail("a menu identifier cannot contain a NUL character");
    return {};
}

MenuNode::MenuNode(MenuNodeKind kind, std::string id)
    : m_kind(kind)
    , m_id(std::move(id))
{
}

MenuNode::~MenuNode()
{
    // Children held elsewhere (by the page, through their numbers) outlive their menu.
    for (auto const& child : m_children)
        child->m_parent = nullptr;
}

std::uint64_t MenuNode::addChangeListener(ChangeListener listener)
{
    auto& all = changeListeners();
    all.listeners.emplace_back(all.next, std::move(listener));
    return all.next++;
}

void MenuNode::removeChangeListener(std::uint64_t handle)
{
    auto& all = changeListeners().listeners;
    std::erase_if(all, [handle](auto const& entry) { return entry.first == handle; });
}

// Revisions rise before any listener runs, so a listener that compares root().revision() already
// sees the new number. As the loop runs over a copy, a listener removed during the round may still
// be called once more.
void MenuNode::changed()
{
    for (MenuNode* node = this; node; node = node->m_parent)
        ++node->m_revision;
    // A copy, so that a listener may remove itself.
    auto const listeners = changeListeners().listeners;
    for (auto const& [handle, listener] : listeners)
        listener(*this);
}

MenuNode const& MenuNode::root() const
{
    MenuNode const* node = this;
    while (node->m_parent)
        node = node->m_parent;
    return *node;
}

Result<void> MenuNode::setText(std::string text)
{
    if (text.size() > kMaxTextBytes)
        return fail("a menu text is at most " + std::to_string(kMaxTextBytes) + " bytes long");
    // The toolkit takes C strings: a NUL would cut the text short without saying so.
    if (text.find('\0') != std::string::npos)
        return fail("a menu text cannot contain a NUL character");
    m_text = std::move(text);
    changed();
    return {};
}

void MenuNode::setEnabled(bool enabled)
{
    m_enabled = enabled;
    changed();
}

// Fails for other kinds instead of returning false, so a caller cannot take a plain item for an
// unchecked one.
Result<bool> MenuNode::checked() const
{
    if (m_kind != MenuNodeKind::Check)
        return fail(describe(*this) + " is not a check item");
    return m_checked;
}

Result<void> MenuNode::setChecked(bool checked)
{
    if (m_kind != MenuNodeKind::Check)
        return fail(describe(*this) + " is not a check item");
    m_checked = checked;
    changed();
    return {};
}

Result<void> MenuNode::setAccelerator(std::optional<std::string_view> text)
{
    switch (m_kind) {
    case MenuNodeKind::Normal:
    case MenuNodeKind::Check:
    case MenuNodeKind::Icon:
        break;
    case MenuNodeKind::Menu:
    case MenuNodeKind::Submenu:
    case MenuNodeKind::Predefined:
        return fail(describe(*this) + " has no accelerator of its own");
    }
    if (!text) {
        m_accelerator.reset();
        changed();
        return {};
    }
    // Parsed into a local first, so m_accelerator is only ever assigned a shortcut that could be
    // read.
    QUORVEL_TRY(auto shortcut, parseAccelerator(*text));
    m_accelerator = std::move(shortcut);
    changed();
    return {};
}

Result<void> MenuNode::setIcon(std::optional<WindowIcon> icon)
{
    if (m_kind != MenuNodeKind::Icon)
        return fail(describe(*this) + " is not an icon item");
    m_icon = std::move(icon);
    changed();
    return {};
}

// The identifier, label and enabled flag inside `item` do not matter: snapshotItem() overwrites
// them with the node's own. The text is kept with its markers for text() to return.
void MenuNode::setPredefined(PredefinedMenuItem item, std::string text)
{
    m_text = std::move(text);
    m_predefined = std::move(item);
    changed();
}

Result<void> MenuNode::checkContainer() const
{
    if (!isContainer())
        return fail(describe(*this) + " is not a menu or submenu");
    return {};
}

// Counts the ancestors: 0 for a node in no menu, 1 for an entry of a top menu.
std::size_t MenuNode::depth() const
{
    std::size_t levels = 0;
    for (MenuNode const* node = this; node->m_parent; node = node->m_parent)
        ++levels;
    return levels;
}

// Counts the levels below this node, 0 when it has no children. The recursion stays shallow
// because insert() bounds the nesting.
std::size_t MenuNode::height() const
{
    std::size_t tallest = 0;
    for (auto const& child : m_children)
        tallest = std::max(tallest, child->height() + 1);
    return tallest;
}

Result<void> MenuNode::insert(std::vector<std::shared_ptr<MenuNode>> const& items, std::size_t position)
{
    QUORVEL_CHECK(checkContainer());
    // A position equal to the size is valid and means the end; append() relies on it.
    if (position > m_children.size())
        return fail("position " + std::to_string(position) + " is past the end of " + describe(*this) + ", which holds "
            + std::to_string(m_children.size()) + " items");
    if (items.size() > kMaxItemsPerMenu || m_children.size() + items.size() > kMaxItemsPerMenu)
        return fail("a menu holds at most " + std::to_string(kMaxItemsPerMenu) + " items");

    // Every check comes before the first change, so a refused call changes nothing.
    std::set<MenuNode const*> given;
    for (auto const& item : items) {
        if (!item)
            return fail("a menu item to add does not exist");
        if (item->m_kind == MenuNodeKind::Menu)
            return fail(describe(*item) + " cannot be put inside another menu; use a submenu");
        // The parent test below would miss a node listed twice in one call, because parents are
        // set only after this loop.
        if (!given.insert(item.get()).second)
            return fail(describe(*item) + " is given twice");
        if (item->m_parent)
            return fail(describe(*item) + " is already in " + describe(*item->m_parent) + "; remove it from there first");
        // A node without a parent can still be this node or the root above it. Inserting it would
        // close a ring, in which parent walks never end and the shared pointers keep each other
        // alive.
        for (MenuNode const* node = this; node; node = node->m_parent) {
            if (node == item.get())
                return fail(describe(*item) + " cannot be put inside itself");
        }
        // The sum is the number of levels down to the deepest new node: this node's ancestors,
        // this node, the item and what lies below it. With a limit of 16, a submenu at depth 14
        // can still take a plain item (14 + 2 + 0), but one at depth 15 cannot.
        if (depth() + 2 + item->height() > kMaxMenuDepth)
            return fail("menus nest at most " + std::to_string(kMaxMenuDepth) + " levels deep");
    }
    for (auto const& item : items)
        item->m_parent = this;
    m_children.insert(m_children.begin() + std::ptrdiff_t(position), items.begin(), items.end());
    // One change is counted for the whole batch, and listeners are given the container, not the
    // items.
    changed();
    return {};
}

Result<std::shared_ptr<MenuNode>> MenuNode::remove(MenuNode const& item)
{
    QUORVEL_CHECK(checkContainer());
    auto found = std::find_if(m_children.begin(), m_children.end(), [&](auto const& child) { return child.get() == &item; });
    if (found == m_children.end())
        return fail(describe(item) + " is not in " + describe(*this));
    // Copied before the erase, because the vector may hold the last reference and the caller is to
    // receive the node.
    auto removed = *found;
    m_children.erase(found);
    removed->m_parent = nullptr;
    // The parent link is already cleared and the change is counted on the container, so the
    // removed node's own revision stays as it was.
    changed();
    return removed;
}

Result<std::shared_ptr<MenuNode>> MenuNode::removeAt(std::size_t position)
{
    QUORVEL_CHECK(checkContainer());
    // A position past the end is a success with a null pointer, unlike remove(), which fails for
    // an item that is not here. Callers must test the pointer.
    if (position >= m_children.size())
        return std::shared_ptr<MenuNode>();
    auto removed = m_children[position];
    m_children.erase(m_children.begin() + std::ptrdiff_t(position));
    removed->m_parent = nullptr;
    changed();
    return removed;
}

// This node itself is not compared. A child is tested before its own subtree, and that before the
// next sibling, so with repeated identifiers the first from the top wins.
std::shared_ptr<MenuNode> MenuNode::find(std::string_view id) const
{
    for (auto const& child : m_children) {
        if (child->m_id == id)
            return child;
        if (auto below = child->find(id))
            return below;
    }
    return nullptr;
}

// Only the identifier and the children are carried over: Menu has no field for this node's text or
// enabled flag.
Menu MenuNode::snapshotMenu() const
{
    Menu menu { .id = m_id, .automaticEnabling = false, .items = {} };
    menu.items.reserve(m_children.size());
    for (auto const& child : m_children)
        menu.items.push_back(child->snapshotItem());
    return menu;
}

MenuItem MenuNode::snapshotItem() const
{
    using Kind = CustomMenuItem::Kind;
    // Copies the same fields for each custom kind. The check mark and icon stay at their defaults
    // elsewhere, since setChecked() and setIcon() refuse other kinds.
    auto custom = [&](Kind kind) {
        return MenuItem { CustomMenuItem {
            .kind = kind,
            .id = m_id,
            .label = stripMnemonics(m_text),
            .enabled = m_enabled,
            .checked = m_checked,
            .shortcut = m_accelerator,
            .icon = m_icon,
        } };
    };
    switch (m_kind) {
    // insert() refuses a Menu as a child, so this case is met for a Menu only when snapshotItem()
    // is called on it directly.
    case MenuNodeKind::Menu:
    case MenuNodeKind::Submenu: {
        Submenu submenu { .id = m_id, .title = stripMnemonics(m_text), .enabled = m_enabled, .automaticEnabling = false, .items = {} };
        submenu.items.reserve(m_children.size());
        for (auto const& child : m_children)
            submenu.items.push_back(child->snapshotItem());
        return MenuItem { std::move(submenu) };
    }
    case MenuNodeKind::Normal:
        return custom(Kind::Normal);
    case MenuNodeKind::Check:
        return custom(Kind::Check);
    case MenuNodeKind::Icon:
        return custom(Kind::Icon);
    case MenuNodeKind::Predefined: {
        // value_or() copies here, so the node keeps its item. A node that setPredefined() has not
        // reached yet yields a default item.
        auto item = m_predefined.value_or(PredefinedMenuItem {});
        item.id = m_id;
        item.label = stripMnemonics(m_text);
        item.enabled = m_enabled;
        return MenuItem { std::move(item) };
    }
    }
    // Reached only by a value outside the enumeration; every named kind returns above.
    return custom(Kind::Normal);
}

Result<ResourceId> MenuNodeResource::add(ResourceTable& table, PageToken const& token, std::shared_ptr<MenuNode> node)
{
    // Taken before the move below empties `node`, since the number can be stored only once the
    // table has given it. `node` must not be null.
    auto* raw = node.get();
    QUORVEL_TRY(auto id, table.add(token, std::make_shared<MenuNodeResource>(std::move(node))));
    raw->m_resourceId = id;
    return id;
}

std::size_t MenuNodeResource::byteSize() const
{
    // The node, its place in a menu, and what it holds of its own; its children count as theirs.
    return sizeof(MenuNode) + sizeof(std::shared_ptr<MenuNode>) + m_node->text().size() + m_node->id().size()
        + (m_node->icon() ? m_node->icon()->rgba.size() : 0);
}

// m_node still holds a reference, so the node survives leaving its parent and the returned pointer
// can be dropped. Its own children stay attached to it.
void MenuNodeResource::closed() const
{
    if (auto* parent = m_node->parent())
        (void)parent->remove(*m_node);
}

}
