// A status-bar item as a StatusNotifierItem of the project's own over GDBus: the object
// /StatusNotifierItem under the name org.kde.StatusNotifierItem-<pid>-1, registered with
// org.kde.StatusNotifierWatcher now and whenever a watcher appears later. The host's Activate
// (a left click, with its screen position) reaches the handler. All calls on the GTK thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace platform {

struct StatusIcon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes per pixel
};

// The item's IconPixmap bytes: ARGB32 in network byte order (A, R, G, B per pixel).
std::vector<std::uint8_t> argb32_network_order(const std::vector<std::uint8_t>& rgba);

struct StatusItemOptions {
    std::string id;
    std::string title;
    std::string tooltip;
};

using StatusItemActivated = std::function<void(int x, int y)>;

// Fails only when the item cannot be exported on a session bus that exists. Without a session
// bus or a watcher the item is kept unregistered and one line says so on standard error.
util::Status create_status_item(const StatusItemOptions& options, const StatusIcon& icon,
                                StatusItemActivated activated);

bool status_item_exists(std::string_view id);

// Replaces the icon and tells the host (NewIcon).
util::Status set_status_item_icon(std::string_view id, const StatusIcon& icon);

// Whether some item is registered with a watcher that reports a status-bar host.
bool status_item_hosted();

}  // namespace platform
