/*
 * Turns accelerator text into a MenuShortcut and back. parseAccelerator() splits the text at each
 * plus sign and tries every part as a modifier first, then as the one key, which has to come last.
 * Keys are stored in a single spelling whatever the user typed, and acceleratorText() writes
 * modifiers in a fixed order, so "shift+cmd+s" comes back as "CmdOrCtrl+Shift+S".
 */
#include "bridge/menu/accelerator.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace quorvel::bridge {

namespace {

std::string lowercase(std::string_view text)
{
    std::string lower(text);
    // Folds only A to Z by hand, so the result does not depend on the locale and other bytes pass
    // through unchanged.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return lower;
}

// Super and Meta give a different value from Command, but parseAccelerator() sets the same flag
// for both.
std::optional<ShortcutModifier> modifierNamed(std::string_view name)
{
    struct Entry {
        std::string_view name;
        ShortcutModifier modifier;
    };
    static constexpr std::array kModifiers {
        Entry { "shift", ShortcutModifier::Shift },
        Entry { "control", ShortcutModifier::Control },
        Entry { "ctrl", ShortcutModifier::Control },
        Entry { "alt", ShortcutModifier::Option },
        Entry { "option", ShortcutModifier::Option },
        Entry { "super", ShortcutModifier::Meta },
        Entry { "cmd", ShortcutModifier::Command },
        Entry { "command", ShortcutModifier::Command },
        Entry { "meta", ShortcutModifier::Meta },
        Entry { "cmdorctrl", ShortcutModifier::Command },
        Entry { "commandorcontrol", ShortcutModifier::Command },
        Entry { "cmdorcontrol", ShortcutModifier::Command },
        Entry { "commandorctrl", ShortcutModifier::Command },
    };
    auto const lower = lowercase(name);
    for (auto const& entry : kModifiers) {
        if (entry.name == lower)
            return entry.modifier;
    }
    return std::nullopt;
}

// The spellings stored in a shortcut. keyNamed() ignores case when matching and returns the entry
// as written here, so "pageup" gives "PageUp".
constexpr std::array<std::string_view, 16> kNamedKeys {
    "Space", "Tab", "Enter", "Escape", "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown", "Up", "Down", "Left", "Right", "Plus",
};

std::optional<std::string> keyNamed(std::string_view name)
{
    // A single character stands for itself if it is printable ASCII other than space and plus.
    // Capitals become small letters, so "S" and "s" are the same key and a capital does not imply
    // Shift.
    if (name.size() == 1) {
        auto const c = static_cast<unsigned char>(name[0]);
        if (c > 0x20 && c < 0x7F && c != '+')
            return std::string(1, char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        return std::nullopt;
    }
    auto const lower = lowercase(name);
    if (lower == "plus")
        return std::string("+");
    if (lower == "return")
        return std::string("Enter");
    if (lower == "esc")
        return std::string("Escape");
    for (auto const named : kNamedKeys) {
        if (lowercase(named) == lower)
            return std::string(named);
    }
    // At most two digits reach std::stoi, so it can neither throw nor overflow. "f24" gives "F24";
    // "f05" is stopped by the leading zero and "f25" by the range.
    if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f' && std::all_of(lower.begin() + 1, lower.end(), [](char c) { return c >= '0' && c <= '9'; })
        && lower[1] != '0') {
        auto const number = std::stoi(lower.substr(1));
        if (number >= 1 && number <= 24)
            return "F" + std::to_string(number);
    }
    return std::nullopt;
}

}

Result<MenuShortcut> parseAccelerator(std::string_view text)
{
    if (text.size() > kMaxAcceleratorLength)
        return fail("an accelerator is at most " + std::to_string(kMaxAcceleratorLength) + " characters long");
    if (text.empty())
        return fail("an empty accelerator has no key");

    // Empty parts are kept so that the loop below can refuse them: "Ctrl++" splits into "Ctrl" and
    // two empty parts. The views point into `text`.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto const plus = text.find('+', start);
        parts.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }

    MenuShortcut shortcut;
    std::optional<std::string> key;
    for (auto const part : parts) {
        if (part.empty())
            return fail("accelerator `" + std::string(text) + "` has an empty part; write the plus key as Plus");
        // Once a key is set, any further part is an error, so "S+Ctrl" fails. A repeated modifier
        // is accepted, as it only sets its flag again.
        if (key)
            return fail("accelerator `" + std::string(text) + "` has more than one key, or a modifier after its key");
        if (auto modifier = modifierNamed(part)) {
            switch (*modifier) {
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
            continue;
        }
        key = keyNamed(part);
        if (!key)
            return fail("accelerator `" + std::string(text) + "` has an unknown key `" + std::string(part) + "`");
    }
    if (!key)
        return fail("accelerator `" + std::string(text) + "` has no key");
    shortcut.key = std::move(*key);
    return shortcut;
}

std::string acceleratorText(MenuShortcut const& shortcut)
{
    std::string text;
    if (shortcut.command)
        text += "CmdOrCtrl+";
    if (shortcut.control)
        text += "Ctrl+";
    if (shortcut.option)
        text += "Alt+";
    if (shortcut.shift)
        text += "Shift+";
    // A bare plus sign would be read back as a separator, so the key is written by name.
    if (shortcut.key == "+")
        return text + "Plus";
    // Letters are stored small and shown as capitals; reading the text again makes them small, so
    // the round trip holds.
    if (shortcut.key.size() == 1 && shortcut.key[0] >= 'a' && shortcut.key[0] <= 'z')
        return text + char(shortcut.key[0] - 'a' + 'A');
    return text + shortcut.key;
}

}
