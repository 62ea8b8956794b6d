/*
 * Pins which kinds of permission request the shell grants and which it denies, one table row for
 * each kind tested.
 */
#include "shell/permission_policy.h"

#include <gtest/gtest.h>

namespace quorvel::shell {
namespace {

TEST(PermissionPolicyTest, OnlyMediaCaptureAndItsDeviceNamesAreGranted)
{
    struct Case {
        PermissionKind kind;
        PermissionDecision expected;
    };
    // Screen capture is a kind apart from user media, so granting camera or microphone does not
    // grant it. The rows are listed by hand; a new enumerator needs its own row to be covered.
    Case const cases[] {
        { PermissionKind::UserMedia, PermissionDecision::Grant },
        { PermissionKind::DeviceInfo, PermissionDecision::Grant },
        { PermissionKind::ScreenCapture, PermissionDecision::Deny },
        { PermissionKind::Notifications, PermissionDecision::Deny },
        { PermissionKind::Geolocation, PermissionDecision::Deny },
        { PermissionKind::PointerLock, PermissionDecision::Deny },
        { PermissionKind::Clipboard, PermissionDecision::Deny },
        { PermissionKind::WebsiteDataAccess, PermissionDecision::Deny },
        { PermissionKind::MediaKeySystem, PermissionDecision::Deny },
        { PermissionKind::MediaPluginInstall, PermissionDecision::Deny },
    };
    for (auto const& c : cases)
        EXPECT_EQ(permissionDecision(c.kind), c.expected) << static_cast<int>(c.kind);
}

}
}
