#pragma once

#include "bridge/menu/menu_shortcut.h"
#include "core/error.h"

#include <string_view>

namespace quorvel::bridge {

// The longest accelerator text read; longer text is refused without being looked at.
inline constexpr std::size_t kMaxAcceleratorLength = 64;

// Reads a shortcut written as modifiers and one key joined by "+" ("CmdOrCtrl+Shift+S",
// "Alt+F4", "Ctrl+Plus"). Modifiers, case-insensitive: Shift; Control, Ctrl; Alt, Option;
// Super, Cmd, Command, Meta; CmdOrCtrl, CommandOrControl, CmdOrControl, CommandOrCtrl (Command).
// Keys: a letter, a digit, one printable ASCII punctuation character other than "+", "Plus",
// "Space", "Tab", "Enter" ("Return"), "Escape" ("Esc"), "Backspace", "Delete", "Insert", "Home",
// "End", "PageUp", "PageDown", "Up", "Down", "Left", "Right" and "F1" to "F24". The texts of the
// failures name the part that could not be read.
Result<MenuShortcut> parseAccelerator(std::string_view text);

// The shortcut written back in the form parseAccelerator() reads.
std::string acceleratorText(MenuShortcut const&);

}
