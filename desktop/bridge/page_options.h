#pragma once

#include "bridge/resource_table.h"
#include "core/error.h"
#include "core/window_icon.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Readers of the option objects and values plugins take from pages. Each refuses a value of the
// wrong kind with a text naming the option, so a page learns what it sent wrong.
namespace quorvel::bridge {

// The event a menu item's activation is announced with, from a window menu, a pop-up or a tray.
inline constexpr char kMenuEventName[] = "quorvel://menu-event";

// A whole number of zero or more, however the JSON holds it.
bool isCount(nlohmann::json const& value);

// The resource id a JSON number stands for; none for anything else or a number past 32 bits.
std::optional<ResourceId> resourceIdIn(nlohmann::json const& value);

// The text option `key` of `options`: none when absent or null, refused when not a string
// ("the option `<key>` must be a string").
Result<std::optional<std::string>> optionalText(nlohmann::json const& options, char const* key);

// The flag option `key` of `options`: none when absent or null, refused when not true or false.
Result<std::optional<bool>> optionalFlag(nlohmann::json const& options, char const* key);

// An icon: the number of an image resource, or given inline as `{ "width": w, "height": h,
// "rgba": [bytes] }`, rows from the top; none for null. Either way 1 to `maxEdge` pixels a side,
// refused otherwise with "<noun> is 1 to <maxEdge> pixels wide and high".
Result<std::optional<WindowIcon>> readIcon(ResourceTable const& resources, nlohmann::json const& value, std::uint32_t maxEdge,
    std::string_view noun = "an icon");

}
