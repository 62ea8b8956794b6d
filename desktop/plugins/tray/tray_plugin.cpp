/*
 * Serves the page commands that create, find, change and remove tray icons, and sends what the
 * user does to them back as events. Creation validates the options, files the icon in the resource
 * table, then gives its shared state to the status area; later commands edit that state and tell
 * the shown item what to read again. Clicks and menu choices come back through handlers that hold
 * weak pointers. Menu changes are gathered into one posted flush that compares revisions. The map
 * by id only watches icons, so closing a resource is enough to free its id.
 */
#include "plugins/tray/tray_plugin.h"

#include "bridge/command_table.h"
#include "bridge/image.h"
#include "bridge/invocation.h"
#include "bridge/menu/menu_identifier.h"
#include "bridge/menu/menu_node.h"
#include "bridge/page_options.h"
#include "plugins/tray/dbus_menu_layout.h"

#include <nlohmann/json.hpp>

#include <map>

namespace quorvel::plugins::tray {

namespace {

using bridge::CommandAnswer;
using bridge::Invocation;
using bridge::keys;
using bridge::MenuNode;
using bridge::optionalFlag;
using bridge::optionalText;
using bridge::ResourceId;
using bridge::resourceIdIn;

// The bus carries C strings: a NUL would cut a text short, so it is refused rather than lost.
Result<void> checkText(std::string const& text, std::string_view what, std::size_t limit)
{
    // The limit counts bytes, not characters, and a text of exactly that length passes.
    if (text.size() > limit)
        return fail("a tray icon's " + std::string(what) + " is at most " + std::to_string(limit) + " bytes long");
    if (text.find('\0') != std::string::npos)
        return fail("a tray icon's " + std::string(what) + " cannot contain a NUL character");
    return {};
}

Result<void> checkId(std::string const& id)
{
    if (id.empty())
        return fail("a tray icon's id cannot be empty");
    return checkText(id, "id", kMaxTrayIdBytes);
}

Result<void> checkPath(std::string const& path)
{
    QUORVEL_CHECK(checkText(path, "temporary directory path", kMaxTrayPathBytes));
    // An empty path passes the text check but is refused here, since it does not start with a
    // slash.
    if (!path.starts_with('/'))
        return fail("a tray icon's temporary directory path must be absolute");
    return {};
}

// A menu as pages hold it: its number, or `[number, kind]`; null for none.
Result<std::shared_ptr<MenuNode>> readMenu(bridge::ResourceTable const& resources, nlohmann::json const& value)
{
    // Null succeeds with an empty pointer, so callers must tell "no menu" from a failure.
    if (value.is_null())
        return std::shared_ptr<MenuNode>();
    // `[7, "Submenu"]` and plain `7` both read resource 7. The kind is not looked at; the node
    // itself is asked below whether it can hold items. An empty array is passed on whole, so that
    // value[0] is not read from it.
    auto const& number = value.is_array() && !value.empty() ? value[0] : value;
    auto rid = resourceIdIn(number);
    if (!rid)
        return fail("a tray icon's menu is the resource id of a menu or submenu");
    QUORVEL_TRY(auto resource, resources.get<bridge::MenuNodeResource>(*rid, "a menu"));
    auto const& node = resource->node();
    if (!node->isContainer())
        return fail("resource id " + std::to_string(*rid) + " is not a menu or submenu");
    return node;
}

char const* buttonName(MouseButton button)
{
    switch (button) {
    case MouseButton::Left:
        return "Left";
    case MouseButton::Middle:
        return "Middle";
    case MouseButton::Right:
        return "Right";
    }
    // Reached only by a value outside the enumeration; it keeps the function returning a name in
    // that case too.
    return "Left";
}

nlohmann::json describe(TrayInput const& input)
{
    return std::visit(
        [](auto const& what) -> nlohmann::json {
            using What = std::decay_t<decltype(what)>;
            // A click carries no pressed or released state, so the button state sent to pages is
            // fixed at "Up".
            if constexpr (std::is_same_v<What, TrayClick>) {
                return { { "type", "Click" }, { "button", buttonName(what.button) }, { "buttonState", "Up" },
                    { "position", { { "x", what.x }, { "y", what.y } } } };
            } else {
                return { { "type", "Scroll" }, { "delta", what.delta }, { "orientation", what.horizontal ? "horizontal" : "vertical" } };
            }
        },
        input);
}

}

// The tray's working state, shared by the command handlers. It must be owned by a shared pointer,
// because the posted flush and the icon handlers take weak pointers to it and do nothing once it
// has gone.
class TrayPlugin::State : public std::enable_shared_from_this<State> {
public:
    State(bridge::PluginHost& host, std::shared_ptr<bridge::ResourceTable> resources, StatusArea& area)
        : m_host(host)
        , m_resources(std::move(resources))
        , m_area(area)
    {
    }

    // The listener holds a bare `this`, so it has to be removed before the object goes.
    ~State() { MenuNode::removeChangeListener(m_menuListener); }

    // Kept apart from the constructor: there weak_from_this would still be empty, so a change
    // arriving early would post a flush that does nothing and leave m_flushPosted set, silencing
    // later changes. Call it once, after the object is owned by a shared pointer.
    void listenToMenus()
    {
        m_menuListener = MenuNode::addChangeListener([this](MenuNode const&) { menusChanged(); });
    }

    Result<std::shared_ptr<TrayIcon>> icon(ResourceId rid)
    {
        QUORVEL_TRY(auto resource, m_resources->get<TrayIconResource>(rid, "a tray icon"));
        return resource->icon();
    }

    // Finds a living icon by id, or null. The resource may have been closed through the table,
    // which does not touch this map, so a stale entry is dropped when met. The pointer returned
    // keeps the resource alive while the caller holds it.
    std::shared_ptr<TrayIconResource const> byId(std::string_view id)
    {
        auto found = m_icons.find(id);
        if (found == m_icons.end())
            return nullptr;
        auto resource = found->second.lock();
        if (!resource)
            m_icons.erase(found);
        return resource;
    }

    // Sweeps out the entries of closed icons before counting; otherwise they would use up the
    // limit for good.
    std::size_t liveIcons()
    {
        std::erase_if(m_icons, [](auto const& entry) { return entry.second.expired(); });
        return m_icons.size();
    }

    // Reads and checks the options before anything is filed or shown, so a bad option leaves no
    // trace in the table, the map or the desktop. Answers with the resource id and the text id,
    // which the page may not have chosen itself.
    Result<nlohmann::json> create(bridge::PageToken const& owner, nlohmann::json const& options)
    {
        if (!options.is_null() && !options.is_object())
            return fail("the tray icon options are an object");
        // Both branches are lasting objects, so this binds a reference without copying the
        // options.
        auto const& opts = options.is_null() ? kEmpty : options;
        auto state = std::make_shared<TrayIconState>();
        QUORVEL_TRY(auto id, optionalText(opts, "id"));
        if (id) {
            QUORVEL_CHECK(checkId(*id));
        }
        // A made-up id goes through the same duplicate test as one chosen by the page.
        state->id = id ? *id : bridge::nextMenuIdentifier();
        if (byId(state->id))
            return fail("a tray icon with the id `" + state->id + "` exists already");
        // With 16 icons alive the next one is refused; hidden icons count as well, since they stay
        // in the table.
        if (liveIcons() >= kMaxTrayIcons)
            return fail("at most " + std::to_string(kMaxTrayIcons) + " tray icons can exist at once");
        if (auto icon = opts.find("icon"); icon != opts.end()) {
            QUORVEL_TRY(state->icon, bridge::readIcon(*m_resources, *icon, kMaxTrayIconEdge, "a tray icon"));
        }
        if (auto menu = opts.find("menu"); menu != opts.end()) {
            QUORVEL_TRY(state->menu, readMenu(*m_resources, *menu));
        }
        QUORVEL_TRY(auto tooltip, optionalText(opts, "tooltip"));
        if (tooltip) {
            QUORVEL_CHECK(checkText(*tooltip, "tooltip", kMaxTrayTextBytes));
            state->tooltip = std::move(*tooltip);
        }
        QUORVEL_TRY(auto title, optionalText(opts, "title"));
        if (title) {
            QUORVEL_CHECK(checkText(*title, "title", kMaxTrayTextBytes));
            state->title = std::move(*title);
        }
        QUORVEL_TRY(auto path, optionalText(opts, "tempDirPath"));
        if (path) {
            QUORVEL_CHECK(checkPath(*path));
        }
        state->tempDirPath = std::move(path);
        QUORVEL_TRY(auto asTemplate, optionalFlag(opts, "iconAsTemplate"));
        state->iconAsTemplate = asTemplate.value_or(false);
        QUORVEL_TRY(auto onLeftClick, optionalFlag(opts, "showMenuOnLeftClick"));
        state->showMenuOnLeftClick = onLeftClick.value_or(true);

        auto icon = std::make_shared<TrayIcon>(state);
        auto resource = std::make_shared<TrayIconResource>(icon, m_host.mainThreadPoster());
        // If the table refuses the icon, the function returns here with the map untouched and no
        // item shown.
        QUORVEL_TRY(auto rid, m_resources->add(owner, resource));
        icon->setResourceId(rid);
        // The item is about to read the menu as it is now, so this revision counts as seen. Left
        // at zero, the next flush could announce a menu that had not changed.
        icon->shownMenuRevision = state->menu ? state->menu->revision() : 0;
        // Stored as a weak pointer, so that the map does not keep a closed icon on the desktop.
        m_icons[state->id] = resource;
        // Shown only once filed, so that a refused icon never reaches the desktop.
        std::weak_ptr<State> weak = weak_from_this();
        // The icon owns its item, and the item may keep these handlers; a strong pointer here
        // could make a cycle that keeps both alive after the resource is closed.
        std::weak_ptr<TrayIcon> weakIcon = icon;
        icon->show(m_area.show(icon->sharedState(),
            StatusItemHandlers {
                .input = [weak, weakIcon](TrayInput const& input) {
                    if (auto self = weak.lock())
                        self->input(weakIcon, input);
                },
                .menuItemChosen = [weak, window = owner.owner.windowLabel](std::shared_ptr<MenuNode> const& node) {
                    if (auto self = weak.lock())
                        self->chosen(node, window);
                },
            }));
        return nlohmann::json::array({ rid, state->id });
    }

    void input(std::weak_ptr<TrayIcon> const& weakIcon, TrayInput const& what)
    {
        // The icon may have been closed between the user's action and this call; the input is then
        // dropped.
        auto icon = weakIcon.lock();
        if (!icon)
            return;
        auto payload = describe(what);
        // Adds both names of the icon to the click or scroll, so that a page can match the event
        // by either.
        payload["id"] = icon->state().id;
        payload["rid"] = icon->resourceId();
        m_host.emitEvent({ .name = kTrayIconEventName, .target = {}, .payloadJson = payload.dump() });
    }

    // The desktop asks only for items it showed, but a menu may have changed since. A predefined
    // item acts on the window of the page that made the icon, as it would in that window's menu.
    void chosen(std::shared_ptr<MenuNode> const& node, std::string const& windowLabel)
    {
        // Menus and submenus only open, so choosing one reports nothing. Predefined items act on a
        // window and send no menu event. Check items are toggled first and then reported like
        // normal ones.
        switch (node->kind()) {
        case bridge::MenuNodeKind::Menu:
        case bridge::MenuNodeKind::Submenu:
            return;
        case bridge::MenuNodeKind::Predefined:
            if (auto item = predefinedItemOf(*node); item && node->enabled() && actsFromTray(item->kind)) {
                // From the loop: quitting or closing the window takes the icon, and the bus
                // object still answering the desktop, with it.
                m_host.postToMainThread([&host = m_host, item = std::move(*item), windowLabel] {
                    // The window is looked up when the task runs, not when it is posted, because
                    // it may have closed in between; then nothing happens.
                    if (auto* window = host.findWindow(windowLabel))
                        (void)window->performMenuItem(item);
                });
            }
            return;
        case bridge::MenuNodeKind::Check:
            // An item with no checked value counts as unchecked, so its first choice ticks it. The
            // toggle comes before the event, so a page that reads the item on hearing of it finds
            // the new value.
            if (node->enabled())
                (void)node->setChecked(!node->checked().value_or(false));
            break;
        case bridge::MenuNodeKind::Normal:
        case bridge::MenuNodeKind::Icon:
            break;
        }
        // The desktop may still be showing an item disabled since; choosing it sends no event.
        if (!node->enabled())
            return;
        m_host.emitEvent({ .name = kMenuEventName, .target = {}, .payloadJson = nlohmann::json({ { "id", node->id() } }).dump() });
    }

    // Menus change one step at a time (a page appending ten items makes ten changes); the desktop
    // is told once, from the loop, for each icon whose menu is not what it last saw.
    void menusChanged()
    {
        // The first change posts the flush and later ones return here until it runs, when it reads
        // the revisions current at that time.
        if (m_flushPosted)
            return;
        m_flushPosted = true;
        std::weak_ptr<State> weak = weak_from_this();
        m_host.postToMainThread([weak] {
            if (auto self = weak.lock())
                self->flushMenuChanges();
        });
    }

    void flushMenuChanges()
    {
        // Cleared before the loop, so that a menu change made while icons are being told posts a
        // new flush instead of being lost.
        m_flushPosted = false;
        for (auto const& [id, entry] : m_icons) {
            auto resource = entry.lock();
            if (!resource)
                continue;
            auto const& icon = resource->icon();
            auto const& menu = icon->state().menu;
            // Skips icons whose menu did not change, since the listener is not told which icons
            // are affected. An icon last told about revision 4 whose menu is now at 7 is told
            // once, and 7 is remembered.
            if (!menu || menu->revision() == icon->shownMenuRevision)
                continue;
            // Recorded before the item is told: a change made during that call gives a different
            // revision and is picked up by the next flush.
            icon->shownMenuRevision = menu->revision();
            // The state already points at the changed node, so there is nothing to edit; the call
            // only notifies the item.
            icon->change(TrayChange::Menu, [](TrayIconState&) { });
        }
    }

    bridge::PluginHost& m_host;
    std::shared_ptr<bridge::ResourceTable> m_resources;
    StatusArea& m_area;
    // Icons by id, watched but not owned; entries may be expired until byId or liveIcons clears
    // them. The transparent comparison lets byId search with a string view without building a
    // string.
    std::map<std::string, std::weak_ptr<TrayIconResource const>, std::less<>> m_icons;
    std::uint64_t m_menuListener = 0;
    // True from the posting of a flush until it starts.
    bool m_flushPosted = false;

    static inline nlohmann::json const kEmpty = nlohmann::json::object();
};

// A status area passed in is used as it is; null selects the one over the session bus.
TrayPlugin::TrayPlugin(std::shared_ptr<bridge::ResourceTable> resources, std::unique_ptr<StatusArea> area)
    : m_resources(std::move(resources))
    , m_area(area ? std::move(area) : makeStatusNotifierArea())
{
}

TrayPlugin::~TrayPlugin() = default;

std::string const& TrayPlugin::name() const
{
    static std::string const name = "tray";
    return name;
}

void TrayPlugin::setUp(bridge::PluginSetup& setup)
{
    m_state = std::make_shared<State>(setup.host(), m_resources, *m_area);
    m_state->listenToMenus();
    // The handlers below copy this pointer, so the state lives at least as long as they do.
    auto state = m_state;
    using OptText = std::optional<std::string>;

    setup.commands()
        .add("new", keys("options"), [state](Invocation& call, std::optional<nlohmann::json> options) {
            // Missing options become null, which create reads as an empty object. The icon is
            // filed under the calling page, and a failure settles the call just as a result does.
            call.resolver.settle(state->create(state->m_resources->currentPage(call.webView), options.value_or(nullptr)));
        })
        .add("get_by_id", keys("id"), [state](std::string id) -> CommandAnswer {
            auto found = state->byId(id);
            // An unknown id is answered with null here, while remove_by_id treats it as an error.
            if (!found)
                return nullptr;
            return found->icon()->resourceId();
        })
        .add("remove_by_id", keys("id"), [state](std::string id) -> CommandAnswer {
            auto found = state->byId(id);
            if (!found)
                return fail("tray icon `" + id + "` not found");
            auto const rid = found->icon()->resourceId();
            // Lets go of the resource before the table closes it, so that this handler is not what
            // keeps it alive past the close. The number has to be read first, as it is reached
            // through the same pointer.
            found.reset();
            QUORVEL_CHECK(state->m_resources->close(rid));
            return nullptr;
        })
        .add("set_icon", keys("rid", "icon"), [state](ResourceId rid, std::optional<nlohmann::json> icon) -> CommandAnswer {
            QUORVEL_TRY(auto tray, state->icon(rid));
            // Room for the largest icon (its pixels, and their copy for the bus) is counted in the
            // table before any is taken; what the icon holds is counted once it is in place.
            QUORVEL_CHECK(state->m_resources->grow(rid, std::size_t(kMaxTrayIconEdge) * kMaxTrayIconEdge * 4 * 2));
            // The result is kept instead of returning at once on failure, because the recount
            // below must run either way: it replaces the room reserved above with what the icon
            // really holds. A failed read leaves the old icon in place.
            auto image = bridge::readIcon(*state->m_resources, icon.value_or(nullptr), kMaxTrayIconEdge, "a tray icon");
            if (image)
                tray->change(TrayChange::Icon, [&](TrayIconState& shown) { shown.icon = std::move(*image); });
            state->m_resources->recount(rid);
            return image ? CommandAnswer(nullptr) : CommandAnswer(std::unexpected(image.error()));
        })
        .add("set_menu", keys("rid", "menu"), [state](ResourceId rid, std::optional<nlohmann::json> menu) -> CommandAnswer {
            QUORVEL_TRY(auto tray, state->icon(rid));
            QUORVEL_TRY(auto node, readMenu(*state->m_resources, menu.value_or(nullptr)));
            // Read before the node is moved into the state below. Recording it keeps a flush
            // already waiting from announcing the same menu a second time.
            tray->shownMenuRevision = node ? node->revision() : 0;
            tray->change(TrayChange::Menu, [&](TrayIconState& shown) { shown.menu = std::move(node); });
            // The left click flag is not altered; the item is told again so that it also re-reads
            // what depends on having a menu at all.
            tray->change(TrayChange::ItemIsMenu, [](TrayIconState&) { });
            return nullptr;
        })
        .add("set_tooltip", keys("rid", "tooltip"), [state](ResourceId rid, OptText tooltip) -> CommandAnswer {
            QUORVEL_TRY(auto tray, state->icon(rid));
            // A missing tooltip is taken as an empty one, so leaving it out clears the text. The
            // title below works the same way.
            QUORVEL_CHECK(checkText(tooltip.value_or(""), "tooltip", kMaxTrayTextBytes));
            tray->change(TrayChange::Tooltip, [&](TrayIconState& shown) { shown.tooltip = tooltip.value_or(""); });
            return nullptr;
        })
        .add("set_title", keys("rid", "title"), [state](ResourceId rid, OptText title) -> CommandAnswer {
            QUORVEL_TRY(auto tray, state->icon(rid));
            QUORVEL_CHECK(checkText(title.value_or(""), "title", kMaxTrayTextBytes));
            tray->change(TrayChange::Title, [&](TrayIconState& shown) { shown.title = title.value_or(""); });
            return nullptr;
        })
        .add("set_visible", keys("rid", "visible"), [state](ResourceId rid, bool visible) -> CommandAnswer {
            QUORVEL_TRY(auto tray, state->icon(rid));
            // Hiding changes only the state: the item, its resource and its id all remain, and the
            // icon can be shown again.
            tray->change(TrayChange::Status, [&](TrayIconState& shown) { shown.visible = visible; });
            return nullptr;
        })
        // Icons reach the desktop as pixels over the bus, so nothing is ever written there; the
        // path is checked and kept.
        .add("set_temp_dir_path", keys("rid", "path"), [state](ResourceId rid, OptText path) -> CommandAnswer {
            QUORVEL_TRY(auto tray, state->icon(rid));
            // A missing path skips the check and clears the one stored.
            if (path) {
                QUORVEL_CHECK(checkPath(*path));
            }
            // The item is still called, with Unseen telling it that nothing it shows has changed.
            tray->change(TrayChange::Unseen, [&](TrayIconState& shown) { shown.tempDirPath = std::move(path); });
            return nullptr;
        })
        // Template icons are a macOS notion; Linux status areas have nothing like them.
        .add("set_icon_as_template", keys("rid", "asTemplate"), [state](ResourceId rid, bool asTemplate) -> CommandAnswer {
            QUORVEL_TRY(auto tray, state->icon(rid));
            tray->change(TrayChange::Unseen, [&](TrayIconState& shown) { shown.iconAsTemplate = asTemplate; });
            return nullptr;
        })
        .add("set_show_menu_on_left_click", keys("rid", "onLeft"), [state](ResourceId rid, bool onLeft) -> CommandAnswer {
            QUORVEL_TRY(auto tray, state->icon(rid));
            // The flag is reported as ItemIsMenu, the same change set_menu sends after replacing a
            // menu.
            tray->change(TrayChange::ItemIsMenu, [&](TrayIconState& shown) { shown.showMenuOnLeftClick = onLeft; });
            return nullptr;
        });
}

}
