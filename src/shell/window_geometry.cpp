// The first sizing rounds the size and the corner separately from the unrounded size, halves
// away from zero (std::round), as the centring must use the exact share of the monitor.
#include "shell/window_geometry.h"

#include <algorithm>
#include <cmath>

namespace shell {

namespace {

constexpr double MONITOR_SHARE = 0.94;
constexpr double MONITOR_MARGIN = 64;
constexpr double PREFERRED_MIN_WIDTH = 1180;
constexpr double PREFERRED_MIN_HEIGHT = 780;

constexpr double MENUBAR_OFFSET_X = -210;
constexpr double MENUBAR_OFFSET_Y = 8;
constexpr double MENUBAR_SMALLEST_COORDINATE = 8;

double initial_extent(double monitor, double preferred_min) {
    double available = std::max(monitor - MONITOR_MARGIN, 1.0);
    double lower = std::min(preferred_min, available);
    return std::min(std::max(MONITOR_SHARE * monitor, lower), available);
}

}  // namespace

WindowBounds main_window_initial_bounds(const MonitorArea& monitor) {
    double width = initial_extent(monitor.width, PREFERRED_MIN_WIDTH);
    double height = initial_extent(monitor.height, PREFERRED_MIN_HEIGHT);
    WindowBounds bounds;
    bounds.width = std::max(1, static_cast<int>(std::round(width)));
    bounds.height = std::max(1, static_cast<int>(std::round(height)));
    bounds.x = static_cast<int>(std::round(monitor.x + (monitor.width - width) / 2));
    bounds.y = static_cast<int>(std::round(monitor.y + (monitor.height - height) / 2));
    return bounds;
}

WindowOrigin menubar_window_origin(double click_x, double click_y) {
    return {
        static_cast<int>(
            std::round(std::max(click_x + MENUBAR_OFFSET_X, MENUBAR_SMALLEST_COORDINATE))),
        static_cast<int>(
            std::round(std::max(click_y + MENUBAR_OFFSET_Y, MENUBAR_SMALLEST_COORDINATE))),
    };
}

}  // namespace shell
