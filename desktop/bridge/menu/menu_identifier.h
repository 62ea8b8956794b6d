#pragma once

#include <string>
#include <string_view>

namespace quorvel::bridge {

// The Window and Help submenus carry fixed identifiers. Counter identifiers are decimal digits
// only, so these can never be handed out by the counter.
inline constexpr std::string_view kWindowMenuIdentifier = "quorvel.window-menu";
inline constexpr std::string_view kHelpMenuIdentifier = "quorvel.help-menu";

// Any thread: the next value of the process-wide counter, as decimal text. Never repeats.
std::string nextMenuIdentifier();

}
