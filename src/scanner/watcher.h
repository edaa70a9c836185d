// The volumes watcher: each change of the volumes folder (an entry, or a mount at or directly
// below it) is announced as "mounted-drives-changed" four times, after waits of 0, 250 ms, 1 s
// and 3 s, each counted from the previous send. Changes are not merged.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace scanner {

inline constexpr std::string_view MOUNTED_DRIVES_CHANGED = "mounted-drives-changed";
inline constexpr std::array<std::chrono::nanoseconds, 4> MOUNT_REFRESH_DELAYS = {
    std::chrono::nanoseconds(0), std::chrono::milliseconds(250), std::chrono::seconds(1),
    std::chrono::seconds(3)};

// Broadcasts one event; called from the watcher's notifier threads.
using EventEmitter = std::function<void(std::string_view event, const nlohmann::json& payload)>;

struct MountWatcherOptions {
    // Waits before a send; empty: a wait that ends early when the watcher is destroyed.
    std::function<void(std::chrono::nanoseconds)> sleep;
};

class MountWatcher {
  public:
    virtual ~MountWatcher() = default;  // stops watching and ends every notifier thread
    // Starts one notifier, as a change of the volumes folder does.
    virtual void announce_change() = 0;
};

// Watches volumes_root(); nothing when the watcher cannot be made. Silent, never an error.
std::unique_ptr<MountWatcher> start_mount_watcher(EventEmitter emit,
                                                  MountWatcherOptions options = {});

}  // namespace scanner
