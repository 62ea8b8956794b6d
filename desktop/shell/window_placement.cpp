/*
 * Works out where a window's content area must start to be centred on a display. The logical size
 * is clamped first, then sizes and origins are converted to physical pixels, centred there, and
 * the result is divided by the scale to give the logical position.
 */
#include "shell/window_placement.h"

#include <algorithm>
#include <cmath>

namespace quorvel::shell {

namespace {

double clampDimension(double value, std::optional<double> minimum, std::optional<double> maximum)
{
    if (maximum)
        value = std::min(value, *maximum);
    // Applied last, so the minimum wins over a smaller maximum: 500 with maximum 300 and minimum
    // 400 gives 400.
    if (minimum)
        value = std::max(value, *minimum);
    return value;
}

long toPhysical(double logical, double scale)
{
    // Halves round away from zero: 67 at scale 1.5 is 100.5 and becomes 101.
    return static_cast<long>(std::lround(logical * scale));
}

}

CenteredPlacement centerOnDisplay(DisplayInfo const& display, LogicalSize innerSize,
    std::optional<LogicalSize> minSize, std::optional<LogicalSize> maxSize)
{
    double const scale = display.scaleFactor;
    double const width = clampDimension(innerSize.width,
        minSize ? std::optional(minSize->width) : std::nullopt, maxSize ? std::optional(maxSize->width) : std::nullopt);
    double const height = clampDimension(innerSize.height,
        minSize ? std::optional(minSize->height) : std::nullopt, maxSize ? std::optional(maxSize->height) : std::nullopt);

    long const originX = toPhysical(display.frame.x, scale) + toPhysical(display.visibleFrame.x - display.frame.x, scale);
    long const originY = toPhysical(display.frame.y, scale);
    long const areaWidth = toPhysical(display.visibleFrame.width, scale);
    long const areaHeight = toPhysical(display.visibleFrame.height, scale);

    // Integer halving truncates toward zero, also when the window is larger than the work area.
    PhysicalPosition physical {
        static_cast<std::int32_t>(originX + (areaWidth - toPhysical(width, scale)) / 2),
        static_cast<std::int32_t>(originY + (areaHeight - toPhysical(height, scale)) / 2),
    };
    // At scale 2, with a work area 1920 wide starting at 0 and a window 800 wide, x is (3840 -
    // 1600) / 2 = 1120 physical and 560 logical.
    return { physical, { physical.x / scale, physical.y / scale } };
}

}
