#pragma once

#include "shell/platform.h"

namespace quorvel::shell {

// The answer every web view gives to a permission request of `kind`.
PermissionDecision permissionDecision(PermissionKind kind);

}
