// Notices changes of the volumes folder on a thread of its own: inotify on the folder's own
// entries, plus poll() on the mount table, where only mounts at or directly below the folder
// count. A folder missing at start is waited for through its nearest existing ancestor.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class MountMonitor {
  public:
    virtual ~MountMonitor() = default;  // stops the thread and waits for it
};

// `on_change` runs on the monitor's thread, once per batch of folder events and once per
// relevant mount-table change. Nothing is returned when inotify or the thread is refused.
std::unique_ptr<MountMonitor> start_mount_monitor(std::filesystem::path volumes_folder,
                                                  std::function<void()> on_change);

// The mounts at or directly below `volumes_folder` in a mount table's text, each as one
// comparable line (mount point, device, source), sorted.
std::vector<std::string> mounts_in_volumes_folder(std::string_view mount_table,
                                                  const std::filesystem::path& volumes_folder);

}  // namespace platform
