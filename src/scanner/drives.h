// The drives mounted in the volumes folder, each with a stable fingerprint and its space, and
// eject of one of them through udisks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace scanner {

inline constexpr std::string_view DRIVE_DETECTION_NOTE =
    "Mounted under the volumes folder; removable status is best-effort.";
inline constexpr std::string_view EJECT_NOT_FOUND = "Could not find mounted drive: ";
inline constexpr std::string_view EJECT_NOT_EXTERNAL =
    "Only external volumes can be ejected from tolvane.";
inline constexpr std::string_view EJECT_NOT_STARTED = "Could not start the eject: ";
inline constexpr std::string_view EJECT_FAILED = "The system could not eject this drive: ";
inline constexpr std::string_view EJECT_FAILED_SILENTLY =
    "The system could not eject this drive. It may be in use.";

struct MountedDrive {
    std::string name;
    std::string mount_path;
    std::string fingerprint;
    std::optional<bool> is_removable;
    std::optional<std::uint64_t> total_bytes;
    std::optional<std::uint64_t> available_bytes;
    std::vector<std::string> detection_notes;

    bool operator==(const MountedDrive&) const = default;
};

// Compact JSON with the keys in field order (camelCase), absent values as null; the list form.
void write_json(std::string& out, const MountedDrive& value);
void write_json(std::string& out, const std::vector<MountedDrive>& values);

// The folders of the volumes folder that are drives, without repeats, sorted by mount path
// bytes. Never fails: a problem leaves a drive out or a field empty.
std::vector<MountedDrive> platform_mounted_drives();
inline std::vector<MountedDrive> list_mounted_drives() {
    return platform_mounted_drives();
}

// The device number as the fingerprint writes it: its low 32 bits read as signed, widened with
// sign extension to 64 bits, in decimal; empty when the folder's status could not be read.
std::string device_text(std::optional<std::uint64_t> device);

// FNV-1a 64 over mount path, 0xFF, name, 0xFF, device text, 0xFF, as 16 lower-case hex digits.
std::string drive_fingerprint(std::string_view mount_path, std::string_view name,
                              std::string_view device);

// Ejects the drive holding `mount_path`; only mounts strictly below the volumes folder qualify.
util::Status eject_mounted_drive(std::string_view mount_path);
// The same with the mount table given as text.
util::Status eject_mounted_drive(std::string_view mount_path, std::string_view mount_table);

}  // namespace scanner
