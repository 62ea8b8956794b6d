#pragma once

#include "bridge/origin.h"
#include "bridge/plugin.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::bridge {

// Dispatch's access-control step: nothing when `command` may run for this page, otherwise the
// refusal the page is answered with. Application commands are never checked (the application
// declares no permissions for them), nor is the channel fetch command, which only hands back
// data a command already chose to send.
std::optional<std::string> refuseByAccessControl(std::string_view command, WebViewIdentity const&, Origin const&);

}
