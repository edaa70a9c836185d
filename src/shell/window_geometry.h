// Where the shell puts its windows, as pure computations in physical pixels so that they can be
// checked without a display.
#pragma once

namespace shell {

struct MonitorArea {
    int x = 0, y = 0, width = 0, height = 0;  // physical pixels
};

struct WindowBounds {
    int x = 0, y = 0, width = 0, height = 0;  // physical pixels
};

// The main window's first size and place: 94 % of the monitor, at least 1180 x 780 where the
// monitor leaves 64 pixels to spare, never more than the monitor less 64, centred.
WindowBounds main_window_initial_bounds(const MonitorArea& monitor);

struct WindowOrigin {
    int x = 0, y = 0;
};

// The menu-bar window's top-left corner for a click at (x, y): 210 pixels left of the click and
// 8 below it, never above or left of 8.
WindowOrigin menubar_window_origin(double click_x, double click_y);

}  // namespace shell
