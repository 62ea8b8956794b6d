/*
 * Answers which label, shortcut and standard action belong to a kind of ready-made menu item, and
 * builds whole items from the first two. The three lookups are plain switches that share no state,
 * so they can be called in any order. createPredefinedMenuItem() takes the caller's label or else
 * the default one, strips its mnemonic markers and adds the default shortcut. The action is not
 * stored in the item: standardActionOf() finds it from the kind.
 */
#include "bridge/menu/predefined_menu_item.h"

#include "bridge/menu/menu_identifier.h"

namespace quorvel::bridge {

namespace {

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";
    auto const first = text.find_first_not_of(kWhiteSpace);
    // An empty or all-blank text ends here; going on with npos as the start would make substr()
    // throw.
    if (first == std::string_view::npos)
        return {};
    auto const last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

// Joins both with a space, then trims, so that an empty name leaves no trailing space: "Quit" with
// "Quorvel" gives "Quit Quorvel", "Quit" with "" gives "Quit".
std::string namingApplication(std::string_view word, std::string_view applicationName)
{
    std::string label(word);
    label += ' ';
    label += applicationName;
    // The trimmed view points into `label`, so it is copied before `label` goes away.
    return std::string(trimmed(label));
}

}

std::string defaultMenuItemLabel(PredefinedMenuItemKind kind, std::string_view applicationName)
{
    using enum PredefinedMenuItemKind;
    // Without a default case, a compiler that checks enum switches can point out a kind added
    // without a label. The return after the switch covers values outside the enumerators.
    switch (kind) {
    case Separator:
        return {};
    case Copy:
        return "&Copy";
    case Cut:
        return "Cu&t";
    case Paste:
        return "&Paste";
    case SelectAll:
        return "Select &All";
    case Undo:
        return "Undo";
    case Redo:
        return "Redo";
    case Minimize:
        return "&Minimize";
    case Maximize:
        return "Zoom";
    case FullScreen:
        return "Toggle Full Screen";
    case Hide:
        return namingApplication("Hide", applicationName);
    case HideOthers:
        return "Hide Others";
    case ShowAll:
        return "Show All";
    case CloseWindow:
        return "C&lose Window";
    case Quit:
        return namingApplication("Quit", applicationName);
    case About:
        return namingApplication("About", applicationName);
    case Services:
        return "Services";
    case BringAllToFront:
        return "Bring All to Front";
    }
    return {};
}

std::optional<MenuShortcut> defaultMenuItemShortcut(PredefinedMenuItemKind kind)
{
    using enum PredefinedMenuItemKind;
    using enum ShortcutModifier;
    switch (kind) {
    case Copy:
        return MenuShortcut::create({ Command }, 'c');
    case Cut:
        return MenuShortcut::create({ Command }, 'x');
    case Paste:
        return MenuShortcut::create({ Command }, 'v');
    case SelectAll:
        return MenuShortcut::create({ Command }, 'a');
    case Undo:
        return MenuShortcut::create({ Command }, 'z');
    case Redo:
        // The key stays a lowercase 'z' because Shift is a flag of its own; only that flag tells
        // Redo from Undo.
        return MenuShortcut::create({ Shift, Command }, 'z');
    case Minimize:
        return MenuShortcut::create({ Command }, 'm');
    case FullScreen:
        return MenuShortcut::create({ Control, Command }, 'f');
    case Hide:
        return MenuShortcut::create({ Command }, 'h');
    case HideOthers:
        return MenuShortcut::create({ Option, Command }, 'h');
    case CloseWindow:
        return MenuShortcut::create({ Command }, 'w');
    case Quit:
        return MenuShortcut::create({ Command }, 'q');
    case Separator:
    case Maximize:
    case ShowAll:
    case About:
    case Services:
    case BringAllToFront:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<StandardAction> standardActionOf(PredefinedMenuItemKind kind)
{
    using Kind = PredefinedMenuItemKind;
    switch (kind) {
    case Kind::Separator:
    case Kind::Services:
        return std::nullopt;
    case Kind::Copy:
        return StandardAction::Copy;
    case Kind::Cut:
        return StandardAction::Cut;
    case Kind::Paste:
        return StandardAction::Paste;
    case Kind::SelectAll:
        return StandardAction::SelectAll;
    case Kind::Undo:
        return StandardAction::Undo;
    case Kind::Redo:
        return StandardAction::Redo;
    case Kind::Minimize:
        return StandardAction::Minimize;
    case Kind::Maximize:
        return StandardAction::Zoom;
    case Kind::FullScreen:
        return StandardAction::ToggleFullScreen;
    case Kind::Hide:
        return StandardAction::Hide;
    case Kind::HideOthers:
        return StandardAction::HideOtherApplications;
    case Kind::ShowAll:
        return StandardAction::UnhideAllApplications;
    case Kind::CloseWindow:
        return StandardAction::CloseWindow;
    case Kind::Quit:
        return StandardAction::Terminate;
    case Kind::About:
        return StandardAction::ShowAboutPanel;
    case Kind::BringAllToFront:
        return StandardAction::ArrangeInFront;
    }
    return std::nullopt;
}

// Scans once from the left and tries "&&" before a single "&": "Cu&t" gives "Cut", "A && B" gives
// "A & B", and "&&&x" gives "&x".
std::string stripMnemonics(std::string_view label)
{
    std::string shown;
    shown.reserve(label.size());
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] != '&') {
            shown += label[i];
            continue;
        }
        // The bounds test comes first, so a "&" at the very end is dropped without reading past
        // the view.
        if (i + 1 < label.size() && label[i + 1] == '&') {
            shown += '&';
            // Steps over the second "&" of the pair, which would otherwise be taken for a marker
            // itself.
            ++i;
        }
    }
    return shown;
}

PredefinedMenuItem createPredefinedMenuItem(PredefinedMenuItemKind kind, std::string_view applicationName, PredefinedMenuItemOptions options)
{
    PredefinedMenuItem item;
    item.kind = kind;
    // The counter moves on only when no identifier was given.
    item.id = options.id ? std::move(*options.id) : nextMenuIdentifier();
    // An empty label still counts as given and is kept. The default label is a temporary that
    // lives until this statement ends, long enough for the view stripMnemonics() reads.
    item.label = stripMnemonics(options.label ? *options.label : defaultMenuItemLabel(kind, applicationName));
    item.shortcut = defaultMenuItemShortcut(kind);
    // Details passed along with any other kind are dropped here.
    if (kind == PredefinedMenuItemKind::About)
        item.about = std::move(options.about);
    return item;
}

}
