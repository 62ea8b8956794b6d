#pragma once

#include <string_view>

namespace quorvel::bridge {

// The command through which a page pulls a large channel payload. Every page must be able to
// reach it, so access control never checks it.
inline constexpr std::string_view kChannelFetchCommand = "plugin:channel|fetch";

}
