// Files that lie on two or more saved scans ("drives"), grouped by the duplicate key and worked
// out afresh on every call from every qualifying file entry of the catalogue.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace catalogue {

// The texts are views into the texts owned by the CrossDriveDuplicateGroups they came in.
struct CatalogueCrossDriveDuplicateMember {
    std::string_view scan_id;
    std::string_view drive_name;
    std::string_view root_path;
    std::string_view relative_path;
    bool is_drive_connected = false;
};

struct CatalogueCrossDriveDuplicateGroup {
    std::uint64_t count = 0;
    std::uint64_t drive_count = 0;
    std::string key;
    std::vector<CatalogueCrossDriveDuplicateMember> members;
    std::string_view name;
    std::uint64_t size_bytes = 0;
    std::uint64_t wasted_bytes = 0;
};

// One call's groups together with the texts (scan ids, root paths, drive names, file names and
// relative paths) that their views point into; each text is held once.
struct CrossDriveDuplicateGroups {
    std::vector<CatalogueCrossDriveDuplicateGroup> groups;
    std::shared_ptr<const void> texts;
};

// {"count","driveCount","key","members","name","sizeBytes","wastedBytes"}; members as
// {"scanId","driveName","rootPath","relativePath","isDriveConnected"}.
void write_json(std::string& out, const CatalogueCrossDriveDuplicateGroup& value);
// A JSON array of the groups.
void write_json(std::string& out, const CrossDriveDuplicateGroups& value);

// The root path's last component unless it is missing ("/"), not UTF-8 or blank; then the
// whole root path.
std::string cross_drive_name(std::string_view root_path);

// size × (count − 1), saturating at 2^64 − 1.
std::uint64_t cross_drive_wasted_bytes(std::uint64_t size_bytes, std::uint64_t count);

// Every candidate file with its scan id and root path, largest first.
inline constexpr const char* CROSS_DRIVE_CANDIDATES_SQL =
    "SELECT e.file_name, e.relative_path, e.extension, e.size_bytes, e.modified_at, s.id,"
    " s.root_path FROM entries e JOIN scan_sessions s ON s.id = e.scan_id"
    " WHERE e.is_directory = 0 AND e.size_bytes > 0 AND e.modified_at IS NOT NULL"
    " ORDER BY e.size_bytes DESC";

inline constexpr const char* CROSS_DRIVE_STOPPED = "Cross-drive duplicate check stopped.";

// 0 means every group; anything above 100 gives 100.
std::uint64_t effective_cross_drive_limit(std::uint64_t limit);

// Most wasted bytes first, then by lower-cased name; members by lower-cased drive name, then by
// relative path in byte order. A member's drive is connected when its root path's metadata can
// be read (links followed), tested once per root path per call. The command
// list_catalogue_cross_drive_duplicate_groups. A set `stop` ends the walk between size runs with
// CROSS_DRIVE_STOPPED.
util::Result<CrossDriveDuplicateGroups> list_cross_drive_duplicate_groups(
    const std::filesystem::path& app_data_dir, std::uint64_t limit,
    const std::atomic<bool>* stop = nullptr);

}  // namespace catalogue
