#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quorvel::bridge {

// Geometry as the toolkit reports it, in logical pixels (the toolkit's unscaled units).
struct LogicalRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Geometry as pages get it: device pixels, logical values times the scale factor.
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(PhysicalPosition const&) const = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(PhysicalSize const&) const = default;
};

struct PhysicalRect {
    PhysicalPosition position;
    PhysicalSize size;
    bool operator==(PhysicalRect const&) const = default;

    // Left and top edges are inside, right and bottom edges outside.
    bool contains(PhysicalPosition) const;
};

// Rounded to the nearest pixel, halves away from zero; held within the types' ranges (a size
// is at least 0, anything not a number is 0).
PhysicalPosition toPhysical(double x, double y, double scaleFactor);
PhysicalRect toPhysical(LogicalRect const&, double scaleFactor);

// A display as the platform reports it.
struct MonitorGeometry {
    // The connector or model name; absent when the system gives none.
    std::optional<std::string> name;
    LogicalRect frame;
    // The part of the frame not covered by panels and docks.
    LogicalRect workArea;
    double scaleFactor = 1;
    // The display the system names as the main one.
    bool primary = false;
};

// A display in physical pixels.
struct Monitor {
    std::optional<std::string> name;
    PhysicalRect frame;
    PhysicalRect workArea;
    double scaleFactor = 1;
    bool operator==(Monitor const&) const = default;
};

Monitor toPhysical(MonitorGeometry const&);

// The monitor whose frame contains `point`; the first one when frames overlap.
std::optional<std::size_t> monitorContaining(std::span<Monitor const>, PhysicalPosition point);

// The monitor a window on `rect` is on: the one it overlaps most, the first among equals; when
// it overlaps none, the one nearest to its centre.
std::optional<std::size_t> monitorForRect(std::span<Monitor const>, PhysicalRect rect);

// {"x", "y"}, {"width", "height"}, and {"name", "size", "position", "workArea": {"position",
// "size"}, "scaleFactor"}.
nlohmann::json toJson(PhysicalPosition);
nlohmann::json toJson(PhysicalSize);
nlohmann::json toJson(Monitor const&);

}
