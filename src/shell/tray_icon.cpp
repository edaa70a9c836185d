// Draws the glyph in a 24 x 24 design grid: each pixel takes 16 samples and its alpha is the
// covered share. Shapes are only added, so a sample covered by two shapes counts once. Single
// precision throughout, as the glyph's pixel values depend on it at the shape borders.
#include "shell/tray_icon.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace shell {

namespace {

struct Point {
    float x, y;
};

// The set of points within half_width of the segment from p to q, so both ends are round and
// strokes that share a corner join without a gap.
struct Stroke {
    Point p, q;
    float half_width;
};

struct Disc {
    Point centre;
    float radius;
};

struct Bar {
    float x0, x1, y0, y1;
};

constexpr float OUTLINE_HALF_WIDTH = 0.95f;
constexpr float CHEVRON_HALF_WIDTH = 0.65f;
constexpr float LIGHT_RADIUS = 0.95f;

struct Shapes {
    std::vector<Stroke> strokes;
    std::vector<Disc> discs;
    std::vector<Bar> bars;
};

Shapes shapes_for(bool is_syncing, bool is_paused) {
    Shapes shapes;
    // The corners are listed in order round the shape, and the modulo below closes it: the tenth
    // point is joined back to the first.
    const Point outline[] = {{7.24f, 4}, {16.76f, 4}, {18.55f, 5.11f}, {22, 12}, {22, 18},
                             {20, 20},   {4, 20},     {2, 18},         {2, 12},  {5.45f, 5.11f}};
    constexpr int corners = sizeof(outline) / sizeof(outline[0]);
    for (int i = 0; i < corners; ++i) {
        shapes.strokes.push_back({outline[i], outline[(i + 1) % corners], OUTLINE_HALF_WIDTH});
    }
    shapes.strokes.push_back({{2, 12}, {22, 12}, OUTLINE_HALF_WIDTH});
    shapes.discs.push_back({{6, 16}, LIGHT_RADIUS});
    shapes.discs.push_back({{10, 16}, LIGHT_RADIUS});
    // Both extra marks need is_syncing. Paused without syncing draws the plain drive, the same
    // glyph as idle.
    if (is_syncing && !is_paused) {
        shapes.strokes.push_back({{18.2f, 3.2f}, {21, 6}, CHEVRON_HALF_WIDTH});
        shapes.strokes.push_back({{21, 6}, {18.2f, 8.8f}, CHEVRON_HALF_WIDTH});
    } else if (is_syncing && is_paused) {
        shapes.bars.push_back({17.8f, 18.8f, 3.2f, 8.2f});
        shapes.bars.push_back({20.2f, 21.2f, 3.2f, 8.2f});
    }
    return shapes;
}

bool stroke_covers(const Stroke& stroke, Point s) {
    float dx = stroke.q.x - stroke.p.x;
    float dy = stroke.q.y - stroke.p.y;
    float length_squared = dx * dx + dy * dy;
    // A stroke whose ends coincide would divide by zero; with t = 0 it acts as a disc round p.
    float t = length_squared > 0
                  ? ((s.x - stroke.p.x) * dx + (s.y - stroke.p.y) * dy) / length_squared
                  : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    float nx = stroke.p.x + t * dx - s.x;
    float ny = stroke.p.y + t * dy - s.y;
    return std::sqrt(nx * nx + ny * ny) <= stroke.half_width;
}

bool covered(const Shapes& shapes, Point s) {
    for (const auto& stroke : shapes.strokes) {
        if (stroke_covers(stroke, s)) return true;
    }
    for (const auto& disc : shapes.discs) {
        float dx = s.x - disc.centre.x;
        float dy = s.y - disc.centre.y;
        if (std::sqrt(dx * dx + dy * dy) <= disc.radius) return true;
    }
    for (const auto& bar : shapes.bars) {
        if (s.x >= bar.x0 && s.x <= bar.x1 && s.y >= bar.y0 && s.y <= bar.y1) return true;
    }
    return false;
}

}  // namespace

TrayIcon drive_tile_tray_icon(bool is_syncing, bool is_paused) {
    const Shapes shapes = shapes_for(is_syncing, is_paused);
    const float offsets[] = {0.125f, 0.375f, 0.625f, 0.875f};
    TrayIcon image{};
    for (int i = 0; i < TRAY_ICON_SIZE; ++i) {
        for (int j = 0; j < TRAY_ICON_SIZE; ++j) {
            int k = 0;
            for (float a : offsets) {
                for (float b : offsets) {
                    // Maps the 22 pixels onto the 24 units of the grid, `a` across and `b` down.
                    // The first sample lies at 0.125 * 24 / 22, about 0.14, and the last at 21.875
                    // * 24 / 22, about 23.86, so no sample falls outside the grid.
                    Point sample{(static_cast<float>(j) + a) * 24.0f / 22.0f,
                                 (static_cast<float>(i) + b) * 24.0f / 22.0f};
                    if (covered(shapes, sample)) ++k;
                }
            }
            // The image starts as zeros, so a pixel with no covered sample stays fully
            // transparent.
            if (k == 0) continue;
            std::uint8_t* pixel = &image[static_cast<std::size_t>((i * TRAY_ICON_SIZE + j) * 4)];
            pixel[0] = pixel[1] = pixel[2] = 255;
            // Integer division rounds down: 1 sample gives 15, 8 give 127 and all 16 give 255.
            pixel[3] = static_cast<std::uint8_t>(255 * k / 16);
        }
    }
    return image;
}

}  // namespace shell
