#pragma once

#include "shell/platform.h"

#include <optional>
#include <webkit2/webkit2.h>

namespace quorvel::gtk {

// The kind of a permission request; nothing for a request type this engine version added
// after this code was written.
std::optional<shell::PermissionKind> permissionKind(WebKitPermissionRequest*);

// Answers a permission request as the shell decides. Returns false when the request is of an
// unknown type and is left to the engine.
bool answerPermissionRequest(WebKitPermissionRequest*, shell::WebViewClient&);

}
