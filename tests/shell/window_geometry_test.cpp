#include "shell/window_geometry.h"

#include <gtest/gtest.h>

#include "framework/scale.h"

namespace {

using shell::main_window_initial_bounds;
using shell::menubar_window_origin;

TEST(WindowGeometryTest, MainWindowFirstBounds) {
    struct Case {
        shell::MonitorArea monitor;
        shell::WindowBounds expected;
    };
    const Case cases[] = {
        {{0, 0, 2560, 1440}, {77, 43, 2406, 1354}},
        {{0, 0, 1280, 800}, {38, 32, 1203, 736}},
        {{0, 0, 1000, 700}, {32, 32, 936, 636}},
        {{0, 0, 1250, 900}, {35, 32, 1180, 836}},  // raised to 1180, not 0.94 x 1250 = 1175
        // A monitor to the right of another keeps its own corner.
        {{2560, 0, 1280, 800}, {2598, 32, 1203, 736}},
        // Smaller than the margin: one pixel, centred from the unrounded size.
        {{0, 0, 40, 30}, {20, 15, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.monitor.width << " x " << c.monitor.height);
        auto bounds = main_window_initial_bounds(c.monitor);
        EXPECT_EQ(bounds.width, c.expected.width);
        EXPECT_EQ(bounds.height, c.expected.height);
        EXPECT_EQ(bounds.x, c.expected.x);
        EXPECT_EQ(bounds.y, c.expected.y);
    }
}

// The corner is computed in physical pixels and given to GTK in logical ones.
TEST(WindowGeometryTest, MenubarWindowNearTheScreenEdges) {
    struct Case {
        double x, y;
        int scale;
        int physical_x, physical_y;
        int logical_x, logical_y;
    };
    const Case cases[] = {
        {100, 30, 1, 8, 38, 8, 38},               // left edge: 8, not -110
        {1000, -20, 1, 790, 8, 790, 8},           // above the top edge
        {1000.5, 12.5, 1, 791, 21, 791, 21},      // halves away from zero
        {1590, 1190, 1, 1380, 1198, 1380, 1198},  // bottom right: no clamp on that side
        {100, 30, 2, 8, 38, 4, 19},
        {1000.5, 12.5, 2, 791, 21, 396, 11},
        {3190, 2390, 2, 2980, 2398, 1490, 1199},
        {0, 0, 2, 8, 8, 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "click (" << c.x << ", " << c.y << ") scale " << c.scale);
        auto origin = menubar_window_origin(c.x, c.y);
        EXPECT_EQ(origin.x, c.physical_x);
        EXPECT_EQ(origin.y, c.physical_y);
        EXPECT_EQ(framework::logical_from_physical(origin.x, c.scale), c.logical_x);
        EXPECT_EQ(framework::logical_from_physical(origin.y, c.scale), c.logical_y);
    }
}

}  // namespace
