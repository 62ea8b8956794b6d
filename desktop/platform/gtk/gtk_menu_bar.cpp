/*
 * Turns a bridge::Menu into GTK menu widgets, reports chosen items to a MenuItemReceiver, and can
 * later bring the same widgets up to date without a rebuild. Building and updating both go through
 * layOut, so the update finds the widget of an entry by position alone. A click arrives through
 * the "activate" signal and a shortcut through a closure of the accelerator group; both end in
 * choose(), with a Choice that points back into the menu the widgets were built from. Callers ask
 * updatableInPlace first, then either call updateMenuShell or build anew.
 */
#include "platform/gtk/gtk_menu_bar.h"

#include "platform/gtk/callback_guard.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace quorvel::gtk {

namespace {

// Services and Hide Others have no meaning on Linux; they are left out of the bar.
bool shownOnLinux(bridge::PredefinedMenuItemKind kind)
{
    using enum bridge::PredefinedMenuItemKind;
    switch (kind) {
    case Services:
    case HideOthers:
        return false;
    case Separator:
    case Copy:
    case Cut:
    case Paste:
    case SelectAll:
    case Undo:
    case Redo:
    case Minimize:
    case Maximize:
    case FullScreen:
    case Hide:
    case ShowAll:
    case CloseWindow:
    case Quit:
    case About:
    case BringAllToFront:
        return true;
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point at a newly added kind.
    return false;
}

bool isSeparator(bridge::MenuItem const& entry)
{
    auto const* predefined = std::get_if<bridge::PredefinedMenuItem>(&entry.value);
    return predefined && predefined->kind == bridge::PredefinedMenuItemKind::Separator;
}

// Submenus and custom items always count as shown, even a submenu with no entries; only predefined
// kinds can be left out.
bool isShown(bridge::MenuItem const& entry)
{
    auto const* predefined = std::get_if<bridge::PredefinedMenuItem>(&entry.value);
    return !predefined || shownOnLinux(predefined->kind);
}

// Lays out entries as a menu shows them: the items Linux has no use for left out, and separators
// only between shown items, never two in a row nor one at either end. Calls `separator()` for each
// separator shown and `item(entry)` for each entry shown, in order.
template<typename Separator, typename Item>
void layOut(std::vector<bridge::MenuItem> const& entries, Separator separator, Item item)
{
    bool separatorPending = false;
    bool anyShown = false;
    for (auto const& entry : entries) {
        if (!isShown(entry))
            continue;
        if (isSeparator(entry)) {
            // A separator is held back until a further shown item follows, and one before the
            // first item is dropped because anyShown is still false. For Separator, Copy,
            // Services, Separator, Separator, Paste, Separator the calls are Copy, separator,
            // Paste: the middle pair sets one flag twice, and the last one is never drawn.
            separatorPending = anyShown;
            continue;
        }
        if (separatorPending)
            separator();
        separatorPending = false;
        anyShown = true;
        item(entry);
    }
}

// What a signal handler or shortcut closure needs to report its item. It owns nothing: both the
// receiver and the item are borrowed, and an in-place update leaves `item` pointing at the entry
// the widget was built from.
struct Choice {
    MenuItemReceiver* receiver;
    bridge::MenuItem const* item;
    // For a shortcut: the item it belongs to, whose enabled flag it follows (weak).
    GtkWidget* widget = nullptr;
};

void deleteChoice(gpointer data, GClosure*)
{
    auto* choice = static_cast<Choice*>(data);
    // GObject writes null through the address of this field when the widget goes. If the widget is
    // still alive the registration has to be withdrawn first, or that write would land in freed
    // memory. If it is already null, there is nothing left to withdraw.
    if (choice->widget)
        g_object_remove_weak_pointer(G_OBJECT(choice->widget), reinterpret_cast<gpointer*>(&choice->widget));
    delete choice;
}

void choose(Choice const& choice)
{
    std::visit(
        [&](auto const& item) {
            using Item = std::decay_t<decltype(item)>;
            // The visit is compiled for each alternative, and the receiver has no overload for a
            // submenu. No Choice is made for one either, since buildSubmenu does not call connect.
            if constexpr (!std::is_same_v<Item, bridge::Submenu>)
                choice.receiver->itemChosen(item);
        },
        choice.item->value);
}

// The item argument is unused, which lets onAccelerator pass null and share this path.
void onItemActivated(GtkMenuItem*, gpointer data)
{
    guardCallback("a menu item", [&] { choose(*static_cast<Choice*>(data)); });
}

// A disabled item's shortcut does nothing, as its click does nothing, and leaves the key to the
// next item that has it.
gboolean onAccelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data)
{
    auto const* choice = static_cast<Choice*>(data);
    // The widget is null once the item has been destroyed, since the group's closure can outlive
    // it. The flag read is the item's own, not that of the submenu title above it.
    if (!choice->widget || !gtk_widget_get_sensitive(choice->widget))
        return FALSE;
    onItemActivated(nullptr, data);
    return TRUE;
}

// Names are matched exactly, including case. Besides the table, F1 to F24 are accepted; any other
// name gives nothing.
std::optional<guint> namedKey(std::string_view name)
{
    struct Entry {
        std::string_view name;
        guint key;
    };
    static constexpr std::array kKeys {
        Entry { "Space", GDK_KEY_space },
        Entry { "Tab", GDK_KEY_Tab },
        Entry { "Enter", GDK_KEY_Return },
        Entry { "Escape", GDK_KEY_Escape },
        Entry { "Backspace", GDK_KEY_BackSpace },
        Entry { "Delete", GDK_KEY_Delete },
        Entry { "Insert", GDK_KEY_Insert },
        Entry { "Home", GDK_KEY_Home },
        Entry { "End", GDK_KEY_End },
        Entry { "PageUp", GDK_KEY_Page_Up },
        Entry { "PageDown", GDK_KEY_Page_Down },
        Entry { "Up", GDK_KEY_Up },
        Entry { "Down", GDK_KEY_Down },
        Entry { "Left", GDK_KEY_Left },
        Entry { "Right", GDK_KEY_Right },
    };
    for (auto const& entry : kKeys) {
        if (entry.name == name)
            return entry.key;
    }
    if (name.size() >= 2 && name[0] == 'F') {
        int number = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9')
                return std::nullopt;
            number = number * 10 + (c - '0');
        }
        // The key values of the function keys are consecutive, so "F12" is read as 1, then 1 * 10
        // + 2 = 12, and gives GDK_KEY_F1 + 11, which is GDK_KEY_F12. "F0" and "F25" fall through
        // to nothing.
        if (number >= 1 && number <= 24)
            return guint(GDK_KEY_F1 + number - 1);
    }
    return std::nullopt;
}

// The label beside a menu item (inside the box of an icon item), which shows its shortcut too.
GtkAccelLabel* accelLabelOf(GtkWidget* widget)
{
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    if (child && GTK_IS_ACCEL_LABEL(child))
        return GTK_ACCEL_LABEL(child);
    if (child && GTK_IS_BOX(child)) {
        // The returned list is a fresh copy that must be freed, while the widgets in it still
        // belong to the box. That is why the loop runs to its end instead of returning from
        // inside.
        GList* children = gtk_container_get_children(GTK_CONTAINER(child));
        GtkAccelLabel* found = nullptr;
        for (GList* it = children; it; it = it->next) {
            if (GTK_IS_ACCEL_LABEL(it->data))
                found = GTK_ACCEL_LABEL(it->data);
        }
        g_list_free(children);
        return found;
    }
    return nullptr;
}

// Fills menu shells with the entries of a menu. With an accelerator group the shortcuts are
// connected to it; without one they are only shown beside the items.
class MenuBuilder {
public:
    MenuBuilder(GtkAccelGroup* accelerators, MenuItemReceiver& receiver)
        : m_accelerators(accelerators)
        , m_receiver(receiver)
    {
    }

    void fill(GtkWidget* shell, std::vector<bridge::MenuItem> const& entries)
    {
        // Each call from layOut appends exactly one child, and updateShell counts on that. The
        // shell takes over the floating reference of the new widget.
        layOut(entries, [&] { gtk_menu_shell_append(GTK_MENU_SHELL(shell), gtk_separator_menu_item_new()); },
            [&](bridge::MenuItem const& entry) { gtk_menu_shell_append(GTK_MENU_SHELL(shell), buildEntry(entry)); });
    }

private:
    // The entry is passed on by reference all the way to connect, which stores its address; a
    // local copy along the way would leave the Choice dangling.
    GtkWidget* buildEntry(bridge::MenuItem const& entry)
    {
        if (auto const* submenu = std::get_if<bridge::Submenu>(&entry.value))
            return buildSubmenu(*submenu);
        if (auto const* custom = std::get_if<bridge::CustomMenuItem>(&entry.value))
            return buildCustomItem(entry, *custom);
        auto const& predefined = std::get<bridge::PredefinedMenuItem>(entry.value);
        // A plain label: underscores in a label are text, not mnemonics.
        GtkWidget* widget = gtk_menu_item_new_with_label(predefined.label.c_str());
        connect(widget, entry, predefined.enabled, predefined.shortcut);
        return widget;
    }

    GtkWidget* buildSubmenu(bridge::Submenu const& submenu)
    {
        GtkWidget* title = gtk_menu_item_new_with_label(submenu.title.c_str());
        gtk_widget_set_sensitive(title, submenu.enabled);
        GtkWidget* menu = gtk_menu_new();
        // Recurses through buildEntry, so submenus nest to any depth and share the same group and
        // receiver.
        fill(menu, submenu.items);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), menu);
        return title;
    }

    GtkWidget* buildCustomItem(bridge::MenuItem const& entry, bridge::CustomMenuItem const& item)
    {
        GtkWidget* widget = nullptr;
        switch (item.kind) {
        case bridge::CustomMenuItem::Kind::Check:
            widget = gtk_check_menu_item_new_with_label(item.label.c_str());
            // Done before connect: changing the mark emits "activate", which would otherwise
            // report a choice while the menu is still being built.
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
            break;
        case bridge::CustomMenuItem::Kind::Icon:
            widget = buildIconItem(item);
            break;
        case bridge::CustomMenuItem::Kind::Normal:
            widget = gtk_menu_item_new_with_label(item.label.c_str());
            break;
        }
        // Comes after the widget has its label, because the shortcut text is written into the
        // label that accelLabelOf finds.
        connect(widget, entry, item.enabled, item.shortcut);
        return widget;
    }

    // GTK 3 keeps images out of menu items; an icon item is a box of an image and the label.
    GtkWidget* buildIconItem(bridge::CustomMenuItem const& item)
    {
        GtkWidget* widget = gtk_menu_item_new();
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        // With no icon, or one without area, the item keeps the box and shows its label alone.
        if (item.icon && item.icon->width > 0 && item.icon->height > 0) {
            auto const& icon = *item.icon;
            GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
            // Eight bits for each of four channels make a row of width * 4 bytes: a 32 by 32 icon
            // has rows of 128 bytes and needs 4096 in all. The pixbuf keeps its own reference to
            // the bytes, so ours can be dropped straight after.
            GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width), int(icon.height), int(icon.width * 4));
            g_bytes_unref(bytes);
            // Both sides become 16 whatever the proportions, so an icon that is not square is
            // stretched.
            GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, 16, 16, GDK_INTERP_BILINEAR);
            g_object_unref(pixbuf);
            gtk_container_add(GTK_CONTAINER(box), gtk_image_new_from_pixbuf(scaled));
            g_object_unref(scaled);
        }
        GtkWidget* label = gtk_accel_label_new(item.label.c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), widget);
        // Expanding gives the label the rest of the row: its text starts next to the image and the
        // shortcut is drawn at the far edge.
        gtk_box_pack_end(GTK_BOX(box), label, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(widget), box);
        return widget;
    }

    void connect(GtkWidget* widget, bridge::MenuItem const& entry, bool enabled, std::optional<bridge::MenuShortcut> const& shortcut)
    {
        gtk_widget_set_sensitive(widget, enabled);
        // The closure owns this Choice and frees it through deleteChoice when the handler goes.
        // Its widget field stays null, because the handler cannot outlive the widget it is
        // connected to.
        g_signal_connect_data(widget, "activate", G_CALLBACK(onItemActivated), new Choice { &m_receiver, &entry }, deleteChoice, GConnectFlags(0));
        // A shortcut that has no GTK equivalent is dropped quietly; the item still works by click
        // and shows no key.
        if (auto accelerator = shortcut ? acceleratorFor(*shortcut) : std::nullopt)
            connectShortcut(widget, entry, *accelerator);
    }

    // Every item's shortcut is connected, enabled or not: the closure asks the item whether it is
    // enabled when the key comes, so enabling or disabling an item needs no rebuild. Close Window
    // sits in two submenus under one shortcut; the group stops at the first closure that acts.
    void connectShortcut(GtkWidget* widget, bridge::MenuItem const& entry, GtkAccelerator accelerator)
    {
        // Comes before the check for a group, so a drop-down menu shows the keys too. The label
        // gets the translated accelerator, such as F11 for Control-Command-F.
        if (auto* label = accelLabelOf(widget))
            gtk_accel_label_set_accel(label, accelerator.key, accelerator.modifiers);
        if (!m_accelerators)
            return;
        auto* choice = new Choice { &m_receiver, &entry, widget };
        // The registered address lies inside the heap-allocated Choice, so it stays valid until
        // deleteChoice withdraws it.
        g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&choice->widget));
        GClosure* closure = g_cclosure_new(G_CALLBACK(onAccelerator), choice, deleteChoice);
        gtk_accel_group_connect(m_accelerators, accelerator.key, accelerator.modifiers, GTK_ACCEL_VISIBLE, closure);
    }

    GtkAccelGroup* m_accelerators;
    MenuItemReceiver& m_receiver;
};

// Declared ahead because the two overloads call each other for nested submenus.
bool sameShape(std::vector<bridge::MenuItem> const& shown, std::vector<bridge::MenuItem> const& next);

bool sameShape(bridge::MenuItem const& shown, bridge::MenuItem const& next)
{
    // Once the alternatives are known to match, the std::get calls below cannot throw.
    if (shown.value.index() != next.value.index())
        return false;
    if (auto const* before = std::get_if<bridge::Submenu>(&shown.value)) {
        auto const& after = std::get<bridge::Submenu>(next.value);
        return before->id == after.id && sameShape(before->items, after.items);
    }
    if (auto const* before = std::get_if<bridge::CustomMenuItem>(&shown.value)) {
        auto const& after = std::get<bridge::CustomMenuItem>(next.value);
        // Label, enabled flag and check mark are left out because updateShell can set them. The
        // others need a rebuild: the icon and the shortcut are fixed when the widget is built, and
        // the id reaches the receiver through the old item.
        return before->kind == after.kind && before->id == after.id && before->shortcut == after.shortcut && before->icon == after.icon;
    }
    auto const& before = std::get<bridge::PredefinedMenuItem>(shown.value);
    auto const& after = std::get<bridge::PredefinedMenuItem>(next.value);
    // The About details count because the receiver is handed the item the widget was built from,
    // so changed details would not reach it.
    return before.kind == after.kind && before.id == after.id && before.shortcut == after.shortcut && before.about == after.about;
}

bool sameShape(std::vector<bridge::MenuItem> const& shown, std::vector<bridge::MenuItem> const& next)
{
    // Lists of different length are unequal. Entries that are not shown take part as well, so
    // adding a Services item also calls for a rebuild.
    return std::ranges::equal(shown, next, [](auto const& a, auto const& b) { return sameShape(a, b); });
}

void setItemText(GtkWidget* widget, std::string const& text)
{
    if (auto* label = accelLabelOf(widget); label && text != gtk_label_get_text(GTK_LABEL(label)))
        gtk_label_set_text(GTK_LABEL(label), text.c_str());
}

// Walks the children of `shell` as MenuBuilder::fill laid them out for these entries.
void updateShell(GtkWidget* shell, std::vector<bridge::MenuItem> const& entries)
{
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    GList* child = children;
    // Separators are children too and must be stepped over. For Copy, separator, Paste there are
    // three children; without this step Paste's text and flags would be applied to the separator.
    layOut(entries, [&] { child = child ? child->next : nullptr; }, [&](bridge::MenuItem const& entry) {
        if (!child)
            return;
        auto* widget = GTK_WIDGET(child->data);
        child = child->next;
        if (auto const* submenu = std::get_if<bridge::Submenu>(&entry.value)) {
            setItemText(widget, submenu->title);
            gtk_widget_set_sensitive(widget, submenu->enabled);
            if (GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)))
                updateShell(menu, submenu->items);
        } else if (auto const* custom = std::get_if<bridge::CustomMenuItem>(&entry.value)) {
            setItemText(widget, custom->label);
            gtk_widget_set_sensitive(widget, custom->enabled);
            // Setting the mark activates the item: the choice handler is kept out of it, since the
            // page chose nothing.
            if (GTK_IS_CHECK_MENU_ITEM(widget) && bool(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget))) != custom->checked) {
                auto const blocked = g_signal_handlers_block_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                    reinterpret_cast<gpointer>(onItemActivated), nullptr);
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), custom->checked);
                // Blocks are counted, so a block that took hold needs its unblock, or later clicks
                // on the item would no longer be reported.
                if (blocked)
                    g_signal_handlers_unblock_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(onItemActivated), nullptr);
            }
        } else {
            auto const& predefined = std::get<bridge::PredefinedMenuItem>(entry.value);
            setItemText(widget, predefined.label);
            gtk_widget_set_sensitive(widget, predefined.enabled);
        }
    });
    g_list_free(children);
}

}

std::optional<GtkAccelerator> acceleratorFor(bridge::MenuShortcut const& shortcut)
{
    // Has to come first: Control and Command fold into one modifier below, so this chord would
    // otherwise become Ctrl+F, the same as Command-F. Shift and Option are ignored here.
    if (shortcut.control && shortcut.command && shortcut.key == "f")
        return GtkAccelerator { GDK_KEY_F11, GdkModifierType(0) };

    guint key = 0;
    if (shortcut.key.size() == 1) {
        // The cast keeps a byte above 127 from turning negative. GDK returns the code point with
        // 0x01000000 added when a character has no key symbol of its own, and such keys are
        // refused.
        key = gdk_unicode_to_keyval(static_cast<unsigned char>(shortcut.key[0]));
        if (key == 0 || (key & 0x01000000))
            return std::nullopt;
    } else if (auto named = namedKey(shortcut.key)) {
        key = *named;
    } else {
        // An empty key ends here, as does a single character that takes more than one byte in
        // UTF-8.
        return std::nullopt;
    }
    unsigned modifiers = 0;
    if (shortcut.shift)
        modifiers |= GDK_SHIFT_MASK;
    // Either one or both give a single Ctrl: Command-Shift-"z" becomes the z key with the Shift
    // and Control masks.
    if (shortcut.control || shortcut.command)
        modifiers |= GDK_CONTROL_MASK;
    if (shortcut.option)
        modifiers |= GDK_MOD1_MASK;
    return GtkAccelerator { key, GdkModifierType(modifiers) };
}

GtkWidget* buildMenuBar(bridge::Menu const& menu, GtkAccelGroup* accelerators, MenuItemReceiver& receiver)
{
    GtkWidget* bar = gtk_menu_bar_new();
    // The builder is a temporary and may go at once: the handlers keep the receiver's address, not
    // the builder's.
    MenuBuilder(accelerators, receiver).fill(bar, menu.items);
    return bar;
}

GtkWidget* buildDropDownMenu(bridge::Menu const& menu, MenuItemReceiver& receiver)
{
    GtkWidget* dropDown = gtk_menu_new();
    MenuBuilder(nullptr, receiver).fill(dropDown, menu.items);
    return dropDown;
}

bool updatableInPlace(bridge::Menu const& shown, bridge::Menu const& next)
{
    return sameShape(shown.items, next.items);
}

void updateMenuShell(GtkWidget* shell, bridge::Menu const& next)
{
    // `next` is read only during this call and no pointer to it is kept, so it may go afterwards,
    // unlike the menu the widgets were built for.
    updateShell(shell, next.items);
}

}
