// The item lives in the platform layer's registry for the whole process; the shell holds no
// handle to it and finds it by id. The glyph is drawn anew on every state report.
#include "shell/tray.h"

#include "shell/menubar_window.h"
#include "shell/tray_icon.h"
#include "shell/windows.h"

namespace shell {

platform::StatusIcon tray_status_icon(bool is_syncing, bool is_paused) {
    TrayIcon image = drive_tile_tray_icon(is_syncing, is_paused);
    return platform::StatusIcon{TRAY_ICON_SIZE, TRAY_ICON_SIZE,
                                std::vector<std::uint8_t>(image.begin(), image.end())};
}

util::Status build_tray(framework::App& app) {
    platform::StatusItemOptions options{std::string(TRAY_ID), "Tolvane", "Tolvane"};
    util::Status created;
    app.run_on_main_sync([&] {
        created = platform::create_status_item(
            options, tray_status_icon(false, false), [&app](int x, int y) {
                handle_tray_icon_event(app, {TrayIconEvent::Kind::LeftClickReleased,
                                             static_cast<double>(x), static_cast<double>(y)});
            });
    });
    if (!created.ok()) return created;
    app.set_close_request_handler(handle_window_close_request);
    return {};
}

void handle_tray_icon_event(framework::App& app, const TrayIconEvent& event) {
    if (event.kind != TrayIconEvent::Kind::LeftClickReleased) return;
    (void)toggle_menubar_window(app, event.x, event.y);
}

util::Status set_menubar_sync_state(framework::App& app, bool is_syncing, bool is_paused) {
    util::Status updated;
    app.run_on_main_sync([&] {
        if (!platform::status_item_exists(TRAY_ID)) return;
        updated = platform::set_status_item_icon(TRAY_ID, tray_status_icon(is_syncing, is_paused));
    });
    if (!updated.ok()) return util::fail("Could not update menu bar icon: " + updated.error());
    return {};
}

}  // namespace shell
