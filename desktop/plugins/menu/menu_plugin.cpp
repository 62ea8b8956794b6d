/*
 * Turns page commands into changes on a tree of MenuNode objects and draws those trees in native
 * windows. A command resolves resource numbers to nodes through the shared table, changes or reads
 * them, and answers with JSON. Changes do not touch windows directly: a node change listener posts
 * one redraw, which hands a fresh snapshot to each window recorded as showing a menu. Choices
 * travel the other way, from the host through the activation handler to an event for pages. The
 * command handlers, the activation listener and the window listener share one State, which has to
 * be held by a shared_ptr before a redraw is posted.
 */
#include "plugins/menu/menu_plugin.h"

#include "bridge/command_table.h"
#include "bridge/image.h"
#include "bridge/invocation.h"
#include "bridge/menu/menu_identifier.h"
#include "bridge/menu/menu_node.h"
#include "bridge/page_options.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <variant>

namespace quorvel::plugins::menu {

namespace {

using bridge::CommandAnswer;
using bridge::Invocation;
using bridge::keys;
using bridge::MenuNode;
using bridge::MenuNodeKind;
using bridge::MenuNodeResource;
using bridge::checkMenuId;
using bridge::isCount;
using bridge::optionalFlag;
using bridge::optionalText;
using bridge::resourceIdIn;
using bridge::kindName;
using bridge::kindNamed;
using bridge::ResourceId;
using bridge::kMaxItemsPerMenu;
using bridge::kMaxTextBytes;
using Node = std::shared_ptr<MenuNode>;

// The longest edge of an icon a page may give an item, in pixels.
constexpr std::uint32_t kMaxIconEdge = 256;

// The match is exact and case-sensitive: "Fullscreen" finds FullScreen, while "fullscreen" finds
// nothing and gives nullopt, which makePredefined turns into an error.
std::optional<bridge::PredefinedMenuItemKind> predefinedKindNamed(std::string_view name)
{
    using enum bridge::PredefinedMenuItemKind;
    static constexpr std::pair<std::string_view, bridge::PredefinedMenuItemKind> kNames[] = {
        { "Separator", Separator }, { "Copy", Copy }, { "Cut", Cut }, { "Paste", Paste }, { "SelectAll", SelectAll },
        { "Undo", Undo }, { "Redo", Redo }, { "Minimize", Minimize }, { "Maximize", Maximize }, { "Fullscreen", FullScreen },
        { "Hide", Hide }, { "HideOthers", HideOthers }, { "ShowAll", ShowAll }, { "CloseWindow", CloseWindow }, { "Quit", Quit },
        { "About", About }, { "Services", Services }, { "BringAllToFront", BringAllToFront },
    };
    for (auto const& [text, kind] : kNames) {
        if (text == name)
            return kind;
    }
    return std::nullopt;
}

// A missing field gives an empty optional, and an error from optionalText passes through
// unchanged. The bound counts bytes, not characters, and a text of exactly kMaxTextBytes is still
// accepted.
Result<std::optional<std::string>> optionalAboutText(nlohmann::json const& about, char const* key)
{
    auto text = optionalText(about, key);
    if (text && *text && (*text)->size() > kMaxTextBytes)
        return fail(std::string("the About field `") + key + "` is at most " + std::to_string(kMaxTextBytes) + " bytes long");
    return text;
}

// The triple `[rid, id, kind]` by which pages know a node. State::items accepts the same shape
// back, so the two have to change together.
nlohmann::json describe(ResourceId rid, MenuNode const& node)
{
    return nlohmann::json::array({ rid, node.id(), kindName(node.kind()) });
}

}

// Holds what the commands and listeners share. The table gives nodes their numbers, while the maps
// here keep a node alive for as long as a window uses it, even after its number is closed.
class MenuPlugin::State : public std::enable_shared_from_this<MenuPlugin::State> {
public:
    State(bridge::PluginHost& host, std::shared_ptr<bridge::ResourceTable> resources)
        : m_host(host)
        , m_resources(std::move(resources))
    {
    }

    // The change listener captures a bare `this`, so it has to be removed before the members go.
    ~State() { MenuNode::removeChangeListener(m_menuListener); }

    // A node changed from outside this plugin's commands (a check item turned over in a tray's
    // menu or in the window) shows in the windows too, drawn once per turn of the loop.
    void listenToMenus()
    {
        m_menuListener = MenuNode::addChangeListener([this](MenuNode const&) { redrawSoon(); });
    }

    // Any number of changes before the posted task runs lead to one redraw. With no window showing
    // a menu there is nothing to post.
    void redrawSoon()
    {
        if (m_redrawPosted || m_windowMenus.empty())
            return;
        m_redrawPosted = true;
        // The task holds only a weak reference, so a redraw still waiting in the loop neither
        // keeps the state alive nor runs on a destroyed one.
        std::weak_ptr<State> weak = weak_from_this();
        m_host.postToMainThread([weak] {
            if (auto self = weak.lock()) {
                // Cleared before drawing, so that a change arriving during the redraw can post
                // another one instead of being lost.
                self->m_redrawPosted = false;
                self->redraw();
            }
        });
    }

    bridge::PluginHost& m_host;
    std::shared_ptr<bridge::ResourceTable> m_resources;
    // The menu each window shows, keyed by window label. An entry is written once the window has
    // accepted the menu and erased when the window is destroyed.
    std::map<std::string, Node, std::less<>> m_windowMenus;
    // The menu last chosen for the whole application; null until a page chooses one. Windows whose
    // web view is created later get it too.
    Node m_applicationMenu;
    // The last menu popped up over each window, kept so that a later choice in it can be traced to
    // its node. The next pop-up in the same window replaces it.
    std::map<std::string, Node, std::less<>> m_popUps;
    std::uint64_t m_menuListener = 0;
    bool m_redrawPosted = false;

    // Looks up a number and, when the page also sent a kind, checks that both agree. A page that
    // names number 7 as a "Check" gets an error if 7 is a "Submenu"; without a kind, whatever node
    // is found will do.
    Result<Node> node(ResourceId rid, std::optional<std::string> const& kind)
    {
        QUORVEL_TRY(auto resource, m_resources->get<MenuNodeResource>(rid, "a menu or menu item"));
        auto const& found = resource->node();
        if (kind && kindName(found->kind()) != *kind)
            return fail("resource id " + std::to_string(rid) + " is a " + std::string(kindName(found->kind())) + ", not a " + *kind);
        return found;
    }

    // A change that can make the node under `rid` hold up to `growth` more bytes (what replaces a
    // text or icon, less what it replaces). The table counts them before the change, so that no
    // change takes it past its bound, and counts what the node holds once it is done.
    template<typename Change>
    Result<void> growing(ResourceId rid, std::size_t growth, Change change)
    {
        // If the table refuses the growth, the change does not run and the node stays as it was.
        QUORVEL_CHECK(m_resources->grow(rid, growth));
        auto changed = change();
        // Runs whether the change succeeded or failed, so a refused change does not leave the
        // bytes counted in advance on the books.
        m_resources->recount(rid);
        return changed;
    }

    // The lookup for commands that read or change children. The kind check comes first, so a wrong
    // kind is reported before the question of whether the node can hold items.
    Result<Node> container(ResourceId rid, std::optional<std::string> const& kind)
    {
        QUORVEL_TRY(auto found, node(rid, kind));
        if (!found->isContainer())
            return fail("resource id " + std::to_string(rid) + " is not a menu or submenu");
        return found;
    }

    // Items named by number, or by `[number, kind]` or `[number, id, kind]` as the page keeps them.
    Result<std::vector<Node>> items(nlohmann::json const& list)
    {
        if (!list.is_array())
            return fail("the items are a list of resource ids");
        if (list.size() > kMaxItemsPerMenu)
            return fail("a menu holds at most " + std::to_string(kMaxItemsPerMenu) + " items");
        std::vector<Node> nodes;
        for (auto const& entry : list) {
            // `7`, `[7]`, `[7, "Check"]` and `[7, "open", "Check"]` all name number 7, and the
            // last two also demand that it is a Check. An empty array is passed on whole, so that
            // `entry[0]` is not read from it.
            auto const& ridValue = entry.is_array() && !entry.empty() ? entry[0] : entry;
            std::optional<std::string> kind;
            // `[rid, kind]`, or `[rid, id, kind]` as `new` and `items` answer.
            if (entry.is_array() && (entry.size() == 2 || entry.size() == 3) && entry.back().is_string())
                kind = entry.back().get<std::string>();
            auto rid = resourceIdIn(ridValue);
            if (!rid)
                return fail("the items are a list of resource ids");
            // One bad entry fails the whole list. Callers resolve the list before they touch a
            // menu, so a failure here leaves the menu unchanged.
            QUORVEL_TRY(auto item, node(*rid, kind));
            nodes.push_back(std::move(item));
        }
        return nodes;
    }

    // Builds a node from the page's options and files it as the last step. An error on the way
    // returns before the node has a number, so the table has nothing to undo.
    Result<nlohmann::json> create(bridge::PageToken const& owner, std::string const& kindText, nlohmann::json const& options)
    {
        auto kind = kindNamed(kindText);
        if (!kind)
            return fail("unknown menu kind `" + kindText + "`; expected Menu, Submenu, MenuItem, Check, Icon or Predefined");
        if (!options.is_null() && !options.is_object())
            return fail("the menu options are an object");
        // Null options become an empty object, so the lookups below need no case of their own for
        // a page that sent none.
        auto const& opts = options.is_null() ? kEmpty : options;

        QUORVEL_TRY(auto id, optionalText(opts, "id"));
        // Only an id chosen by the page needs this check; without one, the node gets the next
        // generated identifier.
        if (id)
            QUORVEL_CHECK(checkMenuId(*id));
        auto node = std::make_shared<MenuNode>(*kind, id ? *id : bridge::nextMenuIdentifier());
        QUORVEL_TRY(auto text, optionalText(opts, "text"));
        // A predefined item takes its label in makePredefined, because a missing text there means
        // the default label for its kind. For the other kinds a missing text leaves the new node's
        // text alone.
        if (*kind == MenuNodeKind::Predefined)
            QUORVEL_CHECK(makePredefined(*node, opts, text));
        else if (text)
            QUORVEL_CHECK(node->setText(std::move(*text)));
        QUORVEL_TRY(auto enabled, optionalFlag(opts, "enabled"));
        // Items are enabled unless the page says otherwise.
        node->setEnabled(enabled.value_or(true));
        QUORVEL_TRY(auto checked, optionalFlag(opts, "checked"));
        // Asked for only when the page sent the flag, so a node of another kind is not made to
        // take a check state it was not given.
        if (checked)
            QUORVEL_CHECK(node->setChecked(*checked));
        QUORVEL_TRY(auto accelerator, optionalText(opts, "accelerator"));
        if (accelerator)
            QUORVEL_CHECK(node->setAccelerator(*accelerator));
        // An icon of null counts the same as no icon. One that is given is read with kMaxIconEdge
        // as its bound before the node receives it.
        if (auto icon = opts.find("icon"); icon != opts.end() && !icon->is_null()) {
            QUORVEL_TRY(auto image, bridge::readIcon(*m_resources, *icon, kMaxIconEdge));
            QUORVEL_CHECK(node->setIcon(std::move(image)));
        }
        if (auto list = opts.find("items"); list != opts.end() && !list->is_null()) {
            QUORVEL_TRY(auto children, items(*list));
            QUORVEL_CHECK(node->append(children));
        }
        QUORVEL_TRY(auto rid, MenuNodeResource::add(*m_resources, owner, node));
        return describe(rid, *node);
    }

    // Fills a predefined node from the option `item`, which is either a name such as `"Copy"` or
    // an object with exactly one key, such as `{"About": {"name": "Notes"}}`. In the object form
    // the key is the name and the value holds its details.
    Result<void> makePredefined(MenuNode& node, nlohmann::json const& options, std::optional<std::string> const& text)
    {
        auto item = options.find("item");
        if (item == options.end())
            return fail("a predefined item needs the option `item`");
        std::string name;
        nlohmann::json about;
        if (item->is_string()) {
            name = item->get<std::string>();
        } else if (item->is_object() && item->size() == 1) {
            name = item->begin().key();
            about = item->begin().value();
        } else {
            return fail("the option `item` names a predefined item");
        }
        auto kind = predefinedKindNamed(name);
        if (!kind)
            return fail("unknown predefined menu item `" + name + "`");
        bridge::PredefinedMenuItemOptions itemOptions;
        // Only About reads the details. For other kinds the value beside the name is ignored, and
        // About given as a plain string leaves `about` null, so no metadata is set.
        if (*kind == bridge::PredefinedMenuItemKind::About && about.is_object()) {
            bridge::AboutMetadata metadata;
            QUORVEL_TRY(metadata.name, optionalAboutText(about, "name"));
            QUORVEL_TRY(metadata.version, optionalAboutText(about, "version"));
            QUORVEL_TRY(metadata.shortVersion, optionalAboutText(about, "shortVersion"));
            QUORVEL_TRY(metadata.comments, optionalAboutText(about, "comments"));
            QUORVEL_TRY(metadata.copyright, optionalAboutText(about, "copyright"));
            QUORVEL_TRY(metadata.license, optionalAboutText(about, "license"));
            QUORVEL_TRY(metadata.website, optionalAboutText(about, "website"));
            QUORVEL_TRY(metadata.websiteLabel, optionalAboutText(about, "websiteLabel"));
            QUORVEL_TRY(metadata.credits, optionalAboutText(about, "credits"));
            itemOptions.about = std::move(metadata);
        }
        // The native item carries the node's own id, so both answer to the same identifier.
        itemOptions.id = node.id();
        auto const applicationName = m_host.applicationName();
        auto predefined = bridge::createPredefinedMenuItem(*kind, applicationName, itemOptions);
        auto raw = text ? *text : bridge::defaultMenuItemLabel(*kind, applicationName);
        // The label goes to the node before setPredefined, because `raw` is moved from there. A
        // label the node refuses ends the call before the predefined item is attached.
        QUORVEL_CHECK(node.setText(raw));
        node.setPredefined(std::move(predefined), std::move(raw));
        return {};
    }

    // Files the default menu's entries as nodes, so that pages reach them like their own.
    Result<Node> adopt(bridge::PageToken const& owner, bridge::MenuItem const& entry)
    {
        // Each kind of entry becomes the matching node and keeps the entry's own id. Submenus
        // recurse: for a submenu A holding B and C, B and C are filed and appended in order, and A
        // is filed after them.
        return std::visit(
            [&](auto const& item) -> Result<Node> {
                using Item = std::decay_t<decltype(item)>;
                Node node;
                if constexpr (std::is_same_v<Item, bridge::Submenu>) {
                    node = std::make_shared<MenuNode>(MenuNodeKind::Submenu, item.id);
                    QUORVEL_CHECK(node->setText(item.title));
                    for (auto const& child : item.items) {
                        QUORVEL_TRY(auto adopted, adopt(owner, child));
                        QUORVEL_CHECK(node->append({ adopted }));
                    }
                } else if constexpr (std::is_same_v<Item, bridge::PredefinedMenuItem>) {
                    node = std::make_shared<MenuNode>(MenuNodeKind::Predefined, item.id);
                    node->setPredefined(item, item.label);
                } else {
                    node = std::make_shared<MenuNode>(MenuNodeKind::Normal, item.id);
                    QUORVEL_CHECK(node->setText(item.label));
                }
                QUORVEL_CHECK(MenuNodeResource::add(*m_resources, owner, node));
                return node;
            },
            entry.value);
    }

    Result<nlohmann::json> createDefault(bridge::PageToken const& owner)
    {
        auto const menu = m_host.defaultMenu();
        // The host's id for the menu is kept when it has one, and otherwise an identifier is
        // generated.
        auto node = std::make_shared<MenuNode>(MenuNodeKind::Menu, menu.id.empty() ? bridge::nextMenuIdentifier() : menu.id);
        QUORVEL_TRY(auto rid, MenuNodeResource::add(*m_resources, owner, node));
        for (auto const& entry : menu.items) {
            auto adopted = adopt(owner, entry);
            if (!adopted) {
                // Nothing half-made stays behind.
                (void)m_resources->close(rid, owner);
                releaseDescendants(owner, *node);
                return std::unexpected(adopted.error());
            }
            QUORVEL_CHECK(node->append({ *adopted }));
        }
        return describe(rid, *node);
    }

    void releaseDescendants(bridge::PageToken const& owner, MenuNode const& node)
    {
        // A copy: each closed child leaves `node`.
        auto const children = node.children();
        // A child without a number is not closed, but its own children are still visited, since
        // they may have numbers. Errors from closing are dropped so that the walk reaches the rest
        // of the tree.
        for (auto const& child : children) {
            if (auto rid = child->resourceId())
                (void)m_resources->close(rid, owner);
            releaseDescendants(owner, *child);
        }
    }

    // Every window showing a menu gets it drawn again; after a change, the windows show it.
    void redraw()
    {
        // A label whose window can no longer be found is skipped. Each window gets a menu object
        // of its own, built from the nodes as they stand now.
        for (auto const& [label, menu] : m_windowMenus) {
            if (auto* window = m_host.findWindow(label))
                window->setMenu(std::make_shared<bridge::Menu const>(menu->snapshotMenu()));
        }
    }

    // Used for one window at a time by the commands and by the listener for new windows. The map
    // is written only after the window accepts the menu, so a failed call leaves the window's
    // previous entry in place for later redraws.
    Result<void> showInWindow(std::string const& label, Node const& menu)
    {
        auto* window = m_host.findWindow(label);
        if (!window)
            return fail("window `" + label + "` not found");
        QUORVEL_CHECK(window->setMenu(std::make_shared<bridge::Menu const>(menu->snapshotMenu())));
        m_windowMenus[label] = menu;
        return {};
    }

    // Finds the chosen node by window label and item id, looking in the window's menu first and in
    // its last pop-up only if that had no match. The event goes to pages even when neither holds
    // the item.
    void activated(bridge::MenuItemActivation const& activation)
    {
        Node found;
        for (auto const* menus : { &m_windowMenus, &m_popUps }) {
            if (auto menu = menus->find(activation.windowLabel); menu != menus->end() && !found)
                found = menu->second->find(activation.itemId);
        }
        // A check item turns itself over when chosen; the change listener draws the windows again
        // from the loop, since the item that was chosen is still being handled.
        if (found && found->kind() == MenuNodeKind::Check)
            (void)found->setChecked(!found->checked().value_or(false));
        m_host.emitEvent({ .name = kMenuEventName, .target = {}, .payloadJson = nlohmann::json({ { "id", activation.itemId } }).dump() });
    }

    static inline nlohmann::json const kEmpty = nlohmann::json::object();
};

MenuPlugin::MenuPlugin(std::shared_ptr<bridge::ResourceTable> resources)
    : m_resources(std::move(resources))
{
}

MenuPlugin::~MenuPlugin() = default;

std::string const& MenuPlugin::name() const
{
    // Static, so the returned reference stays valid for callers.
    static std::string const name = "menu";
    return name;
}

void MenuPlugin::setUp(bridge::PluginSetup& setup)
{
    // The handlers below copy this shared_ptr, so the state lives as long as any of them is
    // registered. The shared_ptr must exist before listenToMenus, since a redraw takes a weak
    // reference from it.
    m_state = std::make_shared<State>(setup.host(), m_resources);
    auto state = m_state;
    state->listenToMenus();
    // For commands that take the Invocation to learn which page or window called. They settle the
    // call themselves, while the others return their answer.
    auto settle = [](Invocation& call, Result<nlohmann::json> answer) { call.resolver.settle(std::move(answer)); };
    // The answer to a change of a node; the change listener draws the windows again, once per
    // turn of the loop however many changes a page makes in it.
    auto changing = [](Result<void> changed) -> CommandAnswer {
        if (!changed)
            return std::unexpected(changed.error());
        return nullptr;
    };
    using OptKind = std::optional<std::string>;

    setup.commands()
        .add("new", keys("kind", "options"), [state, settle](Invocation& call, std::string kind, std::optional<nlohmann::json> options) {
            settle(call, state->create(state->m_resources->currentPage(call.webView), kind, options.value_or(nullptr)));
        })
        .add("create_default", bridge::kNoArguments, [state, settle](Invocation& call) { settle(call, state->createDefault(state->m_resources->currentPage(call.webView))); })
        .add("append", keys("rid", "kind", "items"), [state, changing](ResourceId rid, OptKind kind, nlohmann::json list) -> CommandAnswer {
            // The menu and all items are resolved before anything is appended. The same order
            // holds in prepend, insert and remove.
            QUORVEL_TRY(auto menu, state->container(rid, kind));
            QUORVEL_TRY(auto items, state->items(list));
            return changing(menu->append(items));
        })
        .add("prepend", keys("rid", "kind", "items"), [state, changing](ResourceId rid, OptKind kind, nlohmann::json list) -> CommandAnswer {
            QUORVEL_TRY(auto menu, state->container(rid, kind));
            QUORVEL_TRY(auto items, state->items(list));
            return changing(menu->prepend(items));
        })
        .add("insert", keys("rid", "kind", "items", "position"),
            [state, changing](ResourceId rid, OptKind kind, nlohmann::json list, std::uint32_t position) -> CommandAnswer {
                QUORVEL_TRY(auto menu, state->container(rid, kind));
                QUORVEL_TRY(auto items, state->items(list));
                return changing(menu->insert(items, position));
            })
        .add("remove", keys("rid", "kind", "item"), [state, changing](ResourceId rid, OptKind kind, nlohmann::json item) -> CommandAnswer {
            QUORVEL_TRY(auto menu, state->container(rid, kind));
            // Wrapping the single item in a list lets it take the same forms as in the other
            // commands. A list of one gives exactly one node, so `front()` below is valid.
            QUORVEL_TRY(auto items, state->items(nlohmann::json::array({ item })));
            QUORVEL_TRY(auto removed, menu->remove(*items.front()));
            (void)removed;
            return changing({});
        })
        .add("remove_at", keys("rid", "kind", "position"), [state](ResourceId rid, OptKind kind, std::uint32_t position) -> CommandAnswer {
            QUORVEL_TRY(auto menu, state->container(rid, kind));
            QUORVEL_TRY(auto removed, menu->removeAt(position));
            // Null tells the page that nothing was removed. Otherwise the answer names the item,
            // which this command does not close in the table.
            if (!removed)
                return nullptr;
            return describe(removed->resourceId(), *removed);
        })
        .add("items", keys("rid", "kind"), [state](ResourceId rid, OptKind kind) -> CommandAnswer {
            QUORVEL_TRY(auto menu, state->container(rid, kind));
            auto list = nlohmann::json::array();
            for (auto const& child : menu->children())
                list.push_back(describe(child->resourceId(), *child));
            return list;
        })
        .add("get", keys("rid", "kind", "id"), [state](ResourceId rid, OptKind kind, std::string id) -> CommandAnswer {
            QUORVEL_TRY(auto menu, state->container(rid, kind));
            auto found = menu->find(id);
            if (!found)
                return nullptr;
            return describe(found->resourceId(), *found);
        })
        .add("popup", keys("rid", "kind", "window", "at"),
            [state, settle](Invocation& call, ResourceId rid, OptKind kind, std::optional<std::string> windowLabel, std::optional<nlohmann::json> at) {
                // Run at once, so that an early return from a failed step only ends this inner
                // function, and the call is still settled, once, with the error.
                auto answer = [&]() -> CommandAnswer {
                    QUORVEL_TRY(auto menu, state->container(rid, kind));
                    std::optional<LogicalPosition> position;
                    if (at && !at->is_null()) {
                        auto x = at->find("x");
                        auto y = at->find("y");
                        // The type check comes first and short-circuits: for a value that is not
                        // an object, `find` gives `end()`, which must not be dereferenced.
                        if (!at->is_object() || x == at->end() || y == at->end() || !x->is_number() || !y->is_number())
                            return fail("`at` is a position `{ \"x\": …, \"y\": … }` in logical pixels");
                        position = LogicalPosition { x->get<double>(), y->get<double>() };
                    }
                    // Without a window named by the page, the menu opens over the window that made
                    // the call.
                    auto const label = windowLabel.value_or(call.webView.windowLabel);
                    auto* window = state->m_host.findWindow(label);
                    if (!window)
                        return fail("window `" + label + "` not found");
                    QUORVEL_CHECK(window->popUpMenu(std::make_shared<bridge::Menu const>(menu->snapshotMenu()), position));
                    // Recorded only once the window has accepted the pop-up, so a failed one does
                    // not displace the menu remembered before.
                    state->m_popUps[label] = menu;
                    return nullptr;
                }();
                settle(call, std::move(answer));
            })
        .add("set_as_app_menu", keys("rid"), [state](ResourceId rid) -> CommandAnswer {
            // The fixed kind narrows the lookup: a submenu is a container too, but is refused
            // here.
            QUORVEL_TRY(auto menu, state->container(rid, std::string("Menu")));
            // Linux has no menu of the application apart from its windows: every window shows it.
            for (auto const& label : state->m_host.windowLabels())
                QUORVEL_CHECK(state->showInWindow(label, menu));
            // Reached only when every present window took the menu. After a failure, windows made
            // later still get the earlier choice.
            state->m_applicationMenu = menu;
            return nullptr;
        })
        .add("set_as_window_menu", keys("rid", "window"), [state, settle](Invocation& call, ResourceId rid, std::optional<std::string> windowLabel) {
            auto answer = [&]() -> CommandAnswer {
                QUORVEL_TRY(auto menu, state->container(rid, std::string("Menu")));
                QUORVEL_CHECK(state->showInWindow(windowLabel.value_or(call.webView.windowLabel), menu));
                return nullptr;
            }();
            settle(call, std::move(answer));
        })
        // The Windows and Help menus of macOS's application menu; Linux has neither, so these
        // accept a menu and do nothing with it.
        .add("set_as_windows_menu_for_nsapp", keys("rid"), [state](ResourceId rid) -> CommandAnswer {
            // The number still has to name a submenu, so a wrong one is reported.
            QUORVEL_CHECK(state->node(rid, std::string("Submenu")));
            return nullptr;
        })
        .add("set_as_help_menu_for_nsapp", keys("rid"), [state](ResourceId rid) -> CommandAnswer {
            QUORVEL_CHECK(state->node(rid, std::string("Submenu")));
            return nullptr;
        })
        .add("text", keys("rid", "kind"), [state](ResourceId rid, OptKind kind) -> CommandAnswer {
            QUORVEL_TRY(auto node, state->node(rid, kind));
            return node->text();
        })
        .add("set_text", keys("rid", "kind", "text"), [state, changing](ResourceId rid, OptKind kind, std::string text) -> CommandAnswer {
            QUORVEL_TRY(auto node, state->node(rid, kind));
            // Subtracting the smaller size keeps the unsigned result from wrapping. A text of 10
            // bytes replacing one of 4 grows by 6, and one of 3 bytes replacing 8 grows by 0.
            auto const growth = text.size() - std::min(text.size(), node->text().size());
            return changing(state->growing(rid, growth, [&] { return node->setText(std::move(text)); }));
        })
        .add("is_enabled", keys("rid", "kind"), [state](ResourceId rid, OptKind kind) -> CommandAnswer {
            QUORVEL_TRY(auto node, state->node(rid, kind));
            return node->enabled();
        })
        .add("set_enabled", keys("rid", "kind", "enabled"), [state, changing](ResourceId rid, OptKind kind, bool enabled) -> CommandAnswer {
            QUORVEL_TRY(auto node, state->node(rid, kind));
            node->setEnabled(enabled);
            return changing({});
        })
        .add("set_accelerator", keys("rid", "kind", "accelerator"),
            [state, changing](ResourceId rid, OptKind kind, std::optional<std::string> accelerator) -> CommandAnswer {
                QUORVEL_TRY(auto node, state->node(rid, kind));
                // No accelerator is passed on as nullopt. The view points into the local string,
                // which outlives the call.
                return changing(node->setAccelerator(accelerator ? std::optional<std::string_view>(*accelerator) : std::nullopt));
            })
        .add("is_checked", keys("rid", "kind"), [state](ResourceId rid, OptKind kind) -> CommandAnswer {
            QUORVEL_TRY(auto node, state->node(rid, kind));
            // Where the node has no check state to give, its error becomes the answer.
            QUORVEL_TRY(auto checked, node->checked());
            return checked;
        })
        .add("set_checked", keys("rid", "kind", "checked"), [state, changing](ResourceId rid, OptKind kind, bool checked) -> CommandAnswer {
            QUORVEL_TRY(auto node, state->node(rid, kind));
            return changing(node->setChecked(checked));
        })
        .add("set_icon", keys("rid", "kind", "icon"), [state, changing](ResourceId rid, OptKind kind, std::optional<nlohmann::json> icon) -> CommandAnswer {
            QUORVEL_TRY(auto node, state->node(rid, kind));
            QUORVEL_TRY(auto image, bridge::readIcon(*state->m_resources, icon.value_or(nullptr), kMaxIconEdge));
            // A null icon counts as 0 bytes, so taking an icon away asks for no growth. A 32 by 32
            // RGBA icon is 4096 bytes; replacing a 16 by 16 one of 1024 bytes, it grows by 3072.
            auto const size = image ? image->rgba.size() : 0;
            auto const growth = size - std::min(size, node->icon() ? node->icon()->rgba.size() : 0);
            return changing(state->growing(rid, growth, [&] { return node->setIcon(std::move(image)); }));
        });

    setup.host().addMenuItemListener([state](bridge::MenuItemActivation const& activation) { state->activated(activation); });
    // Windows made later show the application menu a page chose, as the first ones do.
    class NewWindows final : public bridge::WindowEventListener {
    public:
        explicit NewWindows(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {
        }
        // Destruction forgets both menus under the window's label, which drops this plugin's hold
        // on their nodes. The application menu is kept for windows still to come, and a window
        // that fails to take it does not disturb the others.
        void windowEvent(bridge::WindowEvent const& event) override
        {
            if (std::holds_alternative<bridge::WindowDestroyed>(event.data)) {
                m_state->m_windowMenus.erase(event.windowLabel);
                m_state->m_popUps.erase(event.windowLabel);
            } else if (std::holds_alternative<bridge::WebViewCreated>(event.data) && m_state->m_applicationMenu) {
                (void)m_state->showInWindow(event.windowLabel, m_state->m_applicationMenu);
            }
        }

    private:
        std::shared_ptr<State> m_state;
    };
    setup.host().addWindowEventListener(std::make_shared<NewWindows>(state));
}

}
