#pragma once

#include <initializer_list>

namespace quorvel::shell {

enum class ShortcutModifier { Shift, Control, Option, Command, Meta };

// A key and the modifiers held with it. Meta is kept as Command, the one "main" modifier a
// backend maps onto its platform's (Command on macOS, Ctrl on Linux).
struct MenuShortcut {
    bool shift = false;
    bool control = false;
    bool option = false;
    bool command = false;
    // The key as a lowercase character.
    char key = 0;

    static constexpr MenuShortcut create(std::initializer_list<ShortcutModifier> modifiers, char key)
    {
        MenuShortcut shortcut;
        shortcut.key = (key >= 'A' && key <= 'Z') ? char(key - 'A' + 'a') : key;
        for (auto modifier : modifiers) {
            switch (modifier) {
            case ShortcutModifier::Shift:
                shortcut.shift = true;
                break;
            case ShortcutModifier::Control:
                shortcut.control = true;
                break;
            case ShortcutModifier::Option:
                shortcut.option = true;
                break;
            case ShortcutModifier::Command:
            case ShortcutModifier::Meta:
                shortcut.command = true;
                break;
            }
        }
        return shortcut;
    }

    bool operator==(MenuShortcut const&) const = default;
};

}
