/*
 * Turns logical screen geometry into device pixels, picks the monitor for a point or a window, and
 * writes the results as JSON. Each pixel value goes through devicePixels for rounding and is then
 * clamped by coordinate or extent before the integer cast. The two monitor searches expect
 * rectangles already in device pixels and return an index into the caller's span, or nothing when
 * it is empty.
 */
#include "bridge/screen_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel::bridge {

namespace {

double devicePixels(double logical, double scaleFactor)
{
    // Scaled before rounding: 100.5 at 1.5 is 150.75, so 151. NaN must go here, since std::clamp
    // would let it through and casting it to an integer is undefined; infinities are left to the
    // callers' clamp.
    double const value = std::round(logical * scaleFactor);
    return std::isnan(value) ? 0 : value;
}

std::int32_t coordinate(double logical, double scaleFactor)
{
    using Limits = std::numeric_limits<std::int32_t>;
    return std::int32_t(std::clamp(devicePixels(logical, scaleFactor), double(Limits::min()), double(Limits::max())));
}

std::uint32_t extent(double logical, double scaleFactor)
{
    return std::uint32_t(std::clamp(devicePixels(logical, scaleFactor), 0.0, double(std::numeric_limits<std::uint32_t>::max())));
}

// Coordinates and lengths as 64-bit values, so that their sums cannot overflow.
double overlap(std::int64_t start, std::int64_t length, std::int64_t otherStart, std::int64_t otherLength)
{
    auto const end = std::min(start + length, otherStart + otherLength);
    // Spans 0 to 1920 and 1800 to 2200 share 1920 - 1800 = 120. A gap gives a negative difference,
    // held at 0 because two negative gaps would multiply into a positive area.
    return double(std::max<std::int64_t>(0, end - std::max(start, otherStart)));
}

// Squared distance from a point to the nearest point of a rectangle; 0 inside.
double distanceSquared(PhysicalRect const& rect, double x, double y)
{
    double const left = double(rect.position.x);
    double const top = double(rect.position.y);
    // At most one outer term is positive: with left 0 and width 1920, x = 2000 gives 80.
    double const dx = std::max({ left - x, 0.0, x - (left + double(rect.size.width)) });
    double const dy = std::max({ top - y, 0.0, y - (top + double(rect.size.height)) });
    return dx * dx + dy * dy;
}

}

bool PhysicalRect::contains(PhysicalPosition point) const
{
    // Widened first, as the difference of two 32-bit coordinates may not fit in 32 bits.
    auto const dx = std::int64_t(point.x) - position.x;
    auto const dy = std::int64_t(point.y) - position.y;
    return dx >= 0 && dy >= 0 && dx < std::int64_t(size.width) && dy < std::int64_t(size.height);
}

PhysicalPosition toPhysical(double x, double y, double scaleFactor)
{
    return { coordinate(x, scaleFactor), coordinate(y, scaleFactor) };
}

PhysicalRect toPhysical(LogicalRect const& rect, double scaleFactor)
{
    // Position and size are rounded separately, so the right edge can be a pixel off the rounded
    // logical edge: x 10.4 and width 10.4 at scale 1 end at 20, not 21.
    return { toPhysical(rect.x, rect.y, scaleFactor), { extent(rect.width, scaleFactor), extent(rect.height, scaleFactor) } };
}

Monitor toPhysical(MonitorGeometry const& monitor)
{
    return { monitor.name, toPhysical(monitor.frame, monitor.scaleFactor), toPhysical(monitor.workArea, monitor.scaleFactor),
        monitor.scaleFactor };
}

std::optional<std::size_t> monitorContaining(std::span<Monitor const> monitors, PhysicalPosition point)
{
    for (std::size_t index = 0; index < monitors.size(); ++index) {
        if (monitors[index].frame.contains(point))
            return index;
    }
    return std::nullopt;
}

std::optional<std::size_t> monitorForRect(std::span<Monitor const> monitors, PhysicalRect rect)
{
    std::optional<std::size_t> best;
    double bestArea = 0;
    for (std::size_t index = 0; index < monitors.size(); ++index) {
        auto const& frame = monitors[index].frame;
        auto const area = overlap(frame.position.x, frame.size.width, rect.position.x, rect.size.width)
            * overlap(frame.position.y, frame.size.height, rect.position.y, rect.size.height);
        // Strictly greater, so the first of equals stays and a zero area never counts as a match.
        if (area > bestArea) {
            best = index;
            bestArea = area;
        }
    }
    if (best)
        return best;
    double const centreX = double(rect.position.x) + double(rect.size.width) / 2;
    double const centreY = double(rect.position.y) + double(rect.size.height) / 2;
    // Any finite distance beats infinity, so a monitor is found unless the span is empty.
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t index = 0; index < monitors.size(); ++index) {
        auto const distance = distanceSquared(monitors[index].frame, centreX, centreY);
        if (distance < bestDistance) {
            best = index;
            bestDistance = distance;
        }
    }
    return best;
}

nlohmann::json toJson(PhysicalPosition position)
{
    return { { "x", position.x }, { "y", position.y } };
}

nlohmann::json toJson(PhysicalSize size)
{
    return { { "width", size.width }, { "height", size.height } };
}

nlohmann::json toJson(Monitor const& monitor)
{
    return {
        { "name", monitor.name ? nlohmann::json(*monitor.name) : nlohmann::json(nullptr) },
        { "size", toJson(monitor.frame.size) },
        { "position", toJson(monitor.frame.position) },
        { "workArea", { { "position", toJson(monitor.workArea.position) }, { "size", toJson(monitor.workArea.size) } } },
        { "scaleFactor", monitor.scaleFactor },
    };
}

}
