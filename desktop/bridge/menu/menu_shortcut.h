#pragma once

#include <initializer_list>
#include <string>

namespace quorvel::bridge {

enum class ShortcutModifier { Shift, Control, Option, Command, Meta };

// A key and the modifiers held with it. Meta is kept as Command, the one "main" modifier a
// backend maps onto its platform's (Command on macOS, Ctrl on Linux).
struct MenuShortcut {
    bool shift = false;
    bool control = false;
    bool option = false;
    bool command = false;
    // The key: one printable ASCII character, letters in lowercase ("c", "1", "="), or the name of
    // a key that prints nothing, as parseAccelerator() writes it ("F5", "Enter", "PageUp").
    std::string key;

    static MenuShortcut create(std::initializer_list<ShortcutModifier> modifiers, char key)
    {
        return create(modifiers, std::string(1, (key >= 'A' && key <= 'Z') ? char(key - 'A' + 'a') : key));
    }

    static MenuShortcut create(std::initializer_list<ShortcutModifier> modifiers, std::string key)
    {
        MenuShortcut shortcut;
        shortcut.key = std::move(key);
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
