#pragma once

#include "bridge/menu/about_metadata.h"
#include "bridge/menu/menu_shortcut.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::bridge {

enum class PredefinedMenuItemKind {
    Separator,
    Copy,
    Cut,
    Paste,
    SelectAll,
    Undo,
    Redo,
    Minimize,
    Maximize,
    FullScreen,
    Hide,
    HideOthers,
    ShowAll,
    CloseWindow,
    Quit,
    About,
    Services,
    BringAllToFront,
};

// What choosing an item asks of the focused web view, its window or the application.
enum class StandardAction {
    Copy,
    Cut,
    Paste,
    SelectAll,
    Undo,
    Redo,
    Minimize,
    Zoom,
    ToggleFullScreen,
    Hide,
    HideOtherApplications,
    UnhideAllApplications,
    CloseWindow,
    Terminate,
    ShowAboutPanel,
    ArrangeInFront,
};

struct PredefinedMenuItem {
    PredefinedMenuItemKind kind = PredefinedMenuItemKind::Separator;
    std::string id;
    // As the user sees it: mnemonic markers already removed.
    std::string label;
    bool enabled = true;
    std::optional<MenuShortcut> shortcut;
    // Only for About.
    std::optional<AboutMetadata> about;
};

struct PredefinedMenuItemOptions {
    std::optional<std::string> label;
    std::optional<std::string> id;
    std::optional<AboutMetadata> about;
};

// The label of `kind` before mnemonic stripping; Hide, Quit and About name the application.
std::string defaultMenuItemLabel(PredefinedMenuItemKind, std::string_view applicationName);

std::optional<MenuShortcut> defaultMenuItemShortcut(PredefinedMenuItemKind);

// Separator and Services have none.
std::optional<StandardAction> standardActionOf(PredefinedMenuItemKind);

// Removes mnemonic markers: "&&" becomes a literal "&", any other "&" is dropped.
std::string stripMnemonics(std::string_view label);

// Main thread. An item without a given identifier takes the next counter identifier.
PredefinedMenuItem createPredefinedMenuItem(PredefinedMenuItemKind, std::string_view applicationName, PredefinedMenuItemOptions = {});

}
