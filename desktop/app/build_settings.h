#pragma once

#include <string_view>

namespace quorvel {

// The chat service's web address, fixed when the executable is built (QUORVEL_CHAT_URL).
extern std::string_view const kChatServiceUrl;

}
