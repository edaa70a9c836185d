// The status-bar glyph: a drive outline with two lights, plus a chevron while syncing or two
// bars while paused, drawn in code as a 22 x 22 RGBA image.
#pragma once

#include <array>
#include <cstdint>

namespace shell {

inline constexpr int TRAY_ICON_SIZE = 22;

using TrayIcon = std::array<std::uint8_t, TRAY_ICON_SIZE * TRAY_ICON_SIZE * 4>;

// White with coverage alpha from 4 x 4 samples per pixel; rows top to bottom, RGBA.
TrayIcon drive_tile_tray_icon(bool is_syncing, bool is_paused);

}  // namespace shell
