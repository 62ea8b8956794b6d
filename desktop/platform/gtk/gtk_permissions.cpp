/*
 * Sorts a WebKitGTK permission request into one of the shell's kinds by its GObject type, asks the
 * client to decide about that kind, and passes a grant or a denial back to the engine. A request
 * that matches no kind never reaches the client.
 */
#include "platform/gtk/gtk_permissions.h"

namespace quorvel::gtk {

std::optional<shell::PermissionKind> permissionKind(WebKitPermissionRequest* request)
{
    using shell::PermissionKind;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // One request type covers both screen sharing and camera or microphone capture, so the
        // type check alone cannot tell them apart.
        return webkit_user_media_permission_is_for_display_device(media) ? PermissionKind::ScreenCapture : PermissionKind::UserMedia;
    }
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request))
        return PermissionKind::DeviceInfo;
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
        return PermissionKind::Notifications;
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request))
        return PermissionKind::Geolocation;
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request))
        return PermissionKind::PointerLock;
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request))
        return PermissionKind::Clipboard;
    if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request))
        return PermissionKind::WebsiteDataAccess;
    if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request))
        return PermissionKind::MediaKeySystem;
    if (WEBKIT_IS_INSTALL_MISSING_MEDIA_PLUGINS_PERMISSION_REQUEST(request))
        return PermissionKind::MediaPluginInstall;
    return std::nullopt;
}

bool answerPermissionRequest(WebKitPermissionRequest* request, shell::WebViewClient& client)
{
    auto const kind = permissionKind(request);
    if (!kind)
        return false;
    switch (client.decidePermission(*kind)) {
    case shell::PermissionDecision::Grant:
        webkit_permission_request_allow(request);
        return true;
    case shell::PermissionDecision::Deny:
        webkit_permission_request_deny(request);
        return true;
    }
    // Reached only for a decision other than Grant or Deny: the request is neither allowed nor
    // denied here, and the caller sees the same false as for an unknown type.
    return false;
}

}
