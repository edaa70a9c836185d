#include "shell/tray_icon.h"

#include <gtest/gtest.h>

namespace {

using shell::drive_tile_tray_icon;
using shell::TRAY_ICON_SIZE;

int alpha(const shell::TrayIcon& image, int row, int col) {
    return image[static_cast<std::size_t>((row * TRAY_ICON_SIZE + col) * 4 + 3)];
}

enum class Glyph { Idle, Syncing, Paused };

Glyph glyph_of(const shell::TrayIcon& image) {
    // (3, 19) lies only in the paused bars, (2, 16) only in the chevron's upper stroke.
    if (alpha(image, 3, 19) != 0) return Glyph::Paused;
    if (alpha(image, 2, 16) != 0) return Glyph::Syncing;
    return Glyph::Idle;
}

TEST(TrayIconTest, EachStateGivesItsGlyph) {
    struct Case {
        bool syncing, paused;
        Glyph glyph;
    };
    for (auto c : {Case{false, false, Glyph::Idle}, Case{false, true, Glyph::Idle},
                   Case{true, false, Glyph::Syncing}, Case{true, true, Glyph::Paused}}) {
        SCOPED_TRACE(testing::Message() << "syncing " << c.syncing << " paused " << c.paused);
        EXPECT_EQ(glyph_of(drive_tile_tray_icon(c.syncing, c.paused)), c.glyph);
    }
    EXPECT_EQ(drive_tile_tray_icon(false, true), drive_tile_tray_icon(false, false));
}

TEST(TrayIconTest, FixedPixels) {
    struct Case {
        bool syncing, paused;
        int row, col, alpha;
    };
    const Case cases[] = {
        // Common shapes, the same in every state.
        {false, false, 0, 0, 0},
        {false, false, 7, 11, 0},     // inside the drive, away from every stroke
        {false, false, 18, 10, 255},  // on the bottom edge: all 16 samples covered
        {false, false, 3, 4, 15},     // one sample touches the left bevel
        {false, false, 14, 5, 255},   // the left light
        {false, false, 13, 8, 15},    // the right light's upper rim
        {true, true, 18, 10, 255},
        {true, false, 7, 11, 0},
        // Chevron: nothing there while idle or paused.
        {false, false, 2, 16, 0},
        {true, true, 2, 16, 0},
        {true, false, 2, 16, 143},
        {true, false, 5, 19, 191},
        {false, false, 5, 19, 0},
        // Bars: the right half of (4, 18) and of (3, 19) lie in the second bar, 8 samples.
        {true, true, 4, 18, 127},
        {true, true, 3, 19, 127},
        {true, false, 4, 18, 239},  // the chevron covers it instead
        {false, false, 4, 18, 0},
        // Chevron and bars over the outline's right bevel: counted once, never over 255.
        {true, false, 4, 16, 255},
        {true, true, 4, 16, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "syncing " << c.syncing << " paused " << c.paused
                                        << " pixel (" << c.row << ", " << c.col << ")");
        EXPECT_EQ(alpha(drive_tile_tray_icon(c.syncing, c.paused), c.row, c.col), c.alpha);
    }
}

TEST(TrayIconTest, CoveredPixelsAreWhiteAndEmptyOnesTransparentBlack) {
    for (bool syncing : {false, true}) {
        for (bool paused : {false, true}) {
            auto image = drive_tile_tray_icon(syncing, paused);
            for (std::size_t i = 0; i < image.size(); i += 4) {
                int expected = image[i + 3] == 0 ? 0 : 255;
                ASSERT_EQ(image[i], expected);
                ASSERT_EQ(image[i + 1], expected);
                ASSERT_EQ(image[i + 2], expected);
            }
        }
    }
}

TEST(TrayIconTest, OutlineIsSymmetricButTheLightsAreNot) {
    auto image = drive_tile_tray_icon(false, false);
    int asymmetric_rows = 0;
    for (int row = 0; row < TRAY_ICON_SIZE; ++row) {
        bool mirrored = true;
        for (int col = 0; col < TRAY_ICON_SIZE; ++col) {
            mirrored &= alpha(image, row, col) == alpha(image, row, TRAY_ICON_SIZE - 1 - col);
        }
        bool lights_row = row >= 13 && row <= 15;
        EXPECT_EQ(mirrored, !lights_row) << "row " << row;
        asymmetric_rows += mirrored ? 0 : 1;
    }
    EXPECT_EQ(asymmetric_rows, 3);
}

}  // namespace
