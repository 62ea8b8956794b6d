/*
 * Reads the monitor layout and the pointer from GDK's default display and converts them to the
 * bridge's types. Monitor rectangles stay in logical pixels with their scale factor beside them,
 * while the pointer is converted to physical pixels. Nothing is cached, so each call reflects the
 * display at that moment.
 */
#include "platform/gtk/gtk_screen.h"

#include <gtk/gtk.h>

namespace quorvel::gtk {

namespace {

bridge::LogicalRect logicalRect(GdkRectangle const& rectangle)
{
    return { double(rectangle.x), double(rectangle.y), double(rectangle.width), double(rectangle.height) };
}

}

std::vector<bridge::MonitorGeometry> displayMonitors()
{
    std::vector<bridge::MonitorGeometry> monitors;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return monitors;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    int const count = gdk_display_get_n_monitors(display);
    for (int index = 0; index < count; ++index) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, index);
        if (!monitor)
            continue;
        GdkRectangle geometry;
        GdkRectangle workArea;
        gdk_monitor_get_geometry(monitor, &geometry);
        gdk_monitor_get_workarea(monitor, &workArea);
        // On X11 GDK gives the output's name (the connector) as the model.
        char const* model = gdk_monitor_get_model(monitor);
        monitors.push_back({
            .name = model ? std::optional<std::string>(model) : std::nullopt,
            .frame = logicalRect(geometry),
            .workArea = logicalRect(workArea),
            .scaleFactor = double(gdk_monitor_get_scale_factor(monitor)),
            .primary = monitor == primary,
        });
    }
    // Done after the loop because null monitors are skipped: the front entry is the first monitor
    // actually returned, which need not be index 0.
    if (!primary && !monitors.empty())
        monitors.front().primary = true;
    return monitors;
}

std::optional<bridge::PhysicalPosition> pointerPosition()
{
    GdkDisplay* display = gdk_display_get_default();
    // Each lookup depends on the one before, so a missing display, seat or pointer device ends in
    // an empty result.
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return std::nullopt;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // GDK reports the position in logical pixels; the monitor under it says the scale.
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    // Scale 1 treats logical and physical pixels as equal when no monitor is found.
    int const scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    return bridge::toPhysical(x, y, scale);
}

}
