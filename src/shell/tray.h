// The status-bar item "tolvane-menubar": the drive glyph, the tooltip "Tolvane", no menu; a left
// click toggles the menu-bar window.
#pragma once

#include <string_view>

#include "framework/app.h"
#include "platform/status_item.h"
#include "util/result.h"

namespace shell {

inline constexpr std::string_view TRAY_ID = "tolvane-menubar";

struct TrayIconEvent {
    enum class Kind { LeftClickReleased, Other };
    Kind kind = Kind::Other;
    double x = 0, y = 0;  // screen position, physical pixels
};

// The glyph as the item's icon.
platform::StatusIcon tray_status_icon(bool is_syncing, bool is_paused);

// Creates the item with the idle glyph and installs the window-close behaviour that depends on
// whether a status-bar host holds it (handle_window_close_request).
util::Status build_tray(framework::App& app);

void handle_tray_icon_event(framework::App& app, const TrayIconEvent& event);

// The command "set_menubar_sync_state"; success without an item.
util::Status set_menubar_sync_state(framework::App& app, bool is_syncing, bool is_paused);

}  // namespace shell
