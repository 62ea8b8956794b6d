#include "shell/permission_policy.h"

namespace quorvel::shell {

PermissionDecision permissionDecision(PermissionKind kind)
{
    switch (kind) {
    // Voice calls: the chat page gets the microphone (and the camera) without an in-app prompt.
    case PermissionKind::UserMedia:
        return PermissionDecision::Grant;
    // Goes with user media: without it the page cannot list the microphones by name to pick one.
    case PermissionKind::DeviceInfo:
        return PermissionDecision::Grant;
    // Capture is granted for microphone and camera only; the whole screen is not handed out
    // silently.
    case PermissionKind::ScreenCapture:
        return PermissionDecision::Deny;
    // Nothing else is granted to pages, so these keep the engine's own answer, which is to deny.
    case PermissionKind::Notifications:
    case PermissionKind::Geolocation:
    case PermissionKind::PointerLock:
    case PermissionKind::Clipboard:
    case PermissionKind::WebsiteDataAccess:
    case PermissionKind::MediaKeySystem:
    case PermissionKind::MediaPluginInstall:
        return PermissionDecision::Deny;
    }
    return PermissionDecision::Deny;
}

}
