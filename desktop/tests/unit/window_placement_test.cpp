#include "shell/window_placement.h"
#include "shell/window_settings.h"

#include <gtest/gtest.h>

namespace quorvel::shell {
namespace {

TEST(WindowPlacementTest, CentresTheContentAreaOnTheWorkArea)
{
    struct Case {
        char const* name;
        DisplayInfo display;
        LogicalSize size;
        std::optional<LogicalSize> min;
        std::optional<LogicalSize> max;
        PhysicalPosition physical;
        LogicalPosition logical;
    } const cases[] = {
        // 1440 × 875 visible points at scale 2, no dock at the side.
        { "retina laptop", { { 0, 0, 1440, 900 }, { 0, 0, 1440, 875 }, 2 }, { 1330, 820 }, LogicalSize { 900, 560 }, {}, { 110, 55 }, { 55, 27.5 } },
        { "full hd", { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1080 }, 1 }, { 1330, 820 }, LogicalSize { 900, 560 }, {}, { 295, 130 }, { 295, 130 } },
        // A dock on the left moves the horizontal origin; the vertical origin stays the display's top.
        { "offset work area", { { 1920, 0, 1920, 1200 }, { 1990, 32, 1850, 1168 }, 1 }, { 1330, 820 }, {}, {}, { 2250, 174 }, { 2250, 174 } },
        // Larger than the work area: negative halves truncate toward zero.
        { "too large", { { 0, 0, 1280, 720 }, { 0, 0, 1280, 695 }, 1 }, { 1330, 820 }, {}, {}, { -25, -62 }, { -25, -62 } },
        { "clamped to minimum", { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1080 }, 1 }, { 400, 300 }, LogicalSize { 900, 560 }, {}, { 510, 260 }, { 510, 260 } },
        { "clamped to maximum", { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1080 }, 1 }, { 1330, 820 }, {}, LogicalSize { 1000, 600 }, { 460, 240 }, { 460, 240 } },
    };
    for (auto const& c : cases) {
        auto placement = centerOnDisplay(c.display, c.size, c.min, c.max);
        EXPECT_EQ(placement.physical, c.physical) << c.name;
        EXPECT_EQ(placement.logical, c.logical) << c.name;
    }
}

TEST(WindowSpecTest, TitleBarStylesMapToTheirTwoFlags)
{
    EXPECT_FALSE(titleBarFlags(TitleBarStyle::Visible).transparent);
    EXPECT_FALSE(titleBarFlags(TitleBarStyle::Visible).contentUnderTitleBar);
    EXPECT_TRUE(titleBarFlags(TitleBarStyle::Transparent).transparent);
    EXPECT_FALSE(titleBarFlags(TitleBarStyle::Transparent).contentUnderTitleBar);
    EXPECT_TRUE(titleBarFlags(TitleBarStyle::Overlay).transparent);
    EXPECT_TRUE(titleBarFlags(TitleBarStyle::Overlay).contentUnderTitleBar);
}

TEST(WindowSpecTest, PlacementPrefersCentringOverAnExplicitPositionAndNeedsBothCoordinates)
{
    DisplayInfo const display { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1080 }, 1 };
    WindowDescription description;
    EXPECT_FALSE(nativeWindowSpec(description, display).contentPosition);

    description.x = 10;
    EXPECT_FALSE(nativeWindowSpec(description, display).contentPosition);
    description.y = 20;
    EXPECT_EQ(nativeWindowSpec(description, display).contentPosition, (LogicalPosition { 10, 20 }));

    description.center = true;
    EXPECT_EQ(nativeWindowSpec(description, display).contentPosition, (LogicalPosition { 560, 240 }));
}

TEST(WindowSpecTest, SizeConstraintsApplyOnlyWhenPresent)
{
    DisplayInfo const display { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1080 }, 1 };
    WindowDescription description;
    auto spec = nativeWindowSpec(description, display);
    EXPECT_EQ(spec.innerSize, (LogicalSize { 800, 600 }));
    EXPECT_FALSE(spec.minInnerSize);
    EXPECT_FALSE(spec.maxInnerSize);

    description.minWidth = 900;
    description.minHeight = 560;
    spec = nativeWindowSpec(description, display);
    EXPECT_EQ(spec.minInnerSize, (LogicalSize { 900, 560 }));
    EXPECT_FALSE(spec.maxInnerSize);
}

}
}
