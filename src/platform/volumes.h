// The volumes folder and what Linux says about the mounts in it: the mount table, the kind of
// volume holding a path (a loop device is a disk image), and a volume's space.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace platform {

// TOLVANE_VOLUMES_DIR when set and not empty, else /Volumes when it is a folder, else the first
// folder of /media/<login> and /run/media/<login>, else /media/<login>.
std::filesystem::path volumes_root();

// volumes_root's choice, with the environment value, the login and the folder test given.
std::filesystem::path choose_volumes_root(
    const char* configured, const std::string& login,
    const std::function<bool(const std::filesystem::path&)>& is_folder);

struct MountRecord {
    std::filesystem::path mount_point;
    std::string source;
    std::string fs_type;
    unsigned major = 0;
    unsigned minor = 0;
};

inline constexpr const char* MOUNT_TABLE_PATH = "/proc/self/mountinfo";

// Records in table order (a later record with the same mount point lies on top).
std::vector<MountRecord> parse_mount_table(std::string_view text);
util::Result<std::string> read_mount_table();

// The mount that holds `canonical_path`: the longest mount point that is a component-wise prefix.
std::optional<MountRecord> mount_holding(const std::filesystem::path& canonical_path,
                                         const std::vector<MountRecord>& table);

// True when `path` equals `base` or lies below it, compared component by component.
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& base);

// A short text naming only the kind of volume that holds `path`: "Disk Image" for a loop
// device, "Block Device" for another device node, else "Virtual File System".
util::Result<std::string> volume_kind(const std::filesystem::path& path);

// st_dev of `path`, following links.
std::optional<std::uint64_t> folder_device(const std::filesystem::path& path);

// Total bytes (blocks × fragment size) and bytes available to unprivileged users.
std::optional<std::uint64_t> volume_total_bytes(const std::filesystem::path& path);
std::optional<std::uint64_t> volume_available_bytes(const std::filesystem::path& path);

}  // namespace platform
