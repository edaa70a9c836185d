// The scan walk: one folder on a drive turned into a ScanResult, with system clutter pruned by
// name, progress reports, cancellation and, for a drive's root, the volume's totals.
#pragma once

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/volumes.h"
#include "scanner/scan_records.h"
#include "scanner/walk.h"
#include "util/result.h"

namespace scanner {

inline constexpr std::array<std::string_view, 19> SCAN_SKIP_NAMES = {
    "$RECYCLE.BIN",
    ".apdisk",
    ".CacheDeleteDiscardedCaches",
    ".DocumentRevisions-V100",
    ".DS_Store",
    ".fseventsd",
    ".Spotlight-V100",
    ".TemporaryItems",
    ".Trash",
    ".Trashes",
    ".VolumeIcon.icns",
    ".VolumeIcon.ico",
    "desktop.ini",
    "ehthumbs.db",
    "lost+found",
    "RECYCLER",
    "Recycled",
    "System Volume Information",
    "Thumbs.db",
};

inline constexpr std::size_t MAX_STORED_SCAN_ERRORS = 20;
inline constexpr std::chrono::milliseconds SCAN_PROGRESS_INTERVAL{250};

inline constexpr std::string_view SCAN_CANCELLED = "Scan cancelled.";
inline constexpr std::string_view SELECTED_FOLDER_MISSING = "Selected folder does not exist.";
inline constexpr std::string_view SELECTED_PATH_NOT_FOLDER = "Selected path is not a folder.";

// What the walk needs from its surroundings; every member may be left empty.
struct ScanEnvironment {
    // Receives every progress report (start, periodic, final, cancel).
    std::function<void(const ScanProgress&)> report;
    // The progress timer's clock; the steady clock when empty.
    std::function<std::chrono::steady_clock::time_point()> now;
    // Mount paths of the listed drives (platform_mounted_drives); fetched at most once, after the
    // walk, and only for a root that has a parent.
    std::function<std::vector<std::string>()> mounted_drive_paths;
    // The mount table read once when the walk starts.
    std::string mountinfo_path = platform::MOUNT_TABLE_PATH;
    // Threads that read folders ahead of the walk (the result is the same for any number).
    std::size_t read_ahead_threads = default_read_ahead_threads();
};

// Walks `path` into a ScanResult, or answers a fixed message: refused paths, "Scan cancelled.".
util::Result<ScanResult> scan_folder(std::string scan_id, std::string path,
                                     const std::atomic<bool>& cancel,
                                     const ScanEnvironment& environment);

// True when the walk never records an item of this name.
bool is_skipped_name(std::string_view name);

// The extension of a file name (bytes), or none.
std::optional<std::string> extension_of(std::string_view name);

// The root entry's fileName: the last component of the given path, or the whole path.
std::string root_file_name(std::string_view path);

// An entry shown as `file_name` at `relative_path`: its folder flag, extension (from the raw
// `name`; none without one), size and time; `status` is none when the item could not be read.
void fill_entry(ScanEntry& entry, std::string_view file_name, std::string_view relative_path,
                std::optional<std::string_view> name, bool is_directory, const struct stat* status);

// The root's entry: relativePath ".", its name from the path as given.
ScanEntry root_entry(std::string_view path, bool is_directory, const struct stat* status);

// Modification time text; none when the time is outside what RFC 3339 can write.
std::optional<std::string> modified_at_text(std::int64_t seconds, long nanoseconds);

// Mount points of kernel pseudo file systems (proc, sysfs, ...) in a mountinfo text.
std::vector<std::string> pseudo_mount_points(std::string_view mountinfo);

struct RootTotals {
    std::optional<std::uint64_t> total_bytes;
    std::optional<std::uint64_t> available_bytes;
};

// The volume totals of a root that is "/" or the mount path of a listed drive, else none.
RootTotals root_totals(std::string_view root,
                       const std::function<std::vector<std::string>()>& mounted_drive_paths);

}  // namespace scanner
