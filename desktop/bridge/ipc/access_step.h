#pragma once

#include "bridge/access/access_authority.h"
#include "bridge/access/origin.h"
#include "bridge/web_view_identity.h"

#include <expected>
#include <string>
#include <string_view>

namespace quorvel::bridge {

// Dispatch's access-control step: the grants under which `command` may run for this page (none
// when the command is not checked), or the refusal text the page is answered with.
std::expected<AccessGrants, std::string> checkAccess(AccessAuthority const&, std::string_view command,
    WebViewIdentity const&, Origin const&);

}
