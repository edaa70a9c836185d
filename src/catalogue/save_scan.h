// Saving a finished scan as one catalogue session (the command import_catalogue_scan).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalogue/records.h"
#include "catalogue/sqlite.h"
#include "scanner/scan_records.h"
#include "util/result.h"
#include "util/text_hash.h"

namespace catalogue {

// A "ready" thumbnail row of a session being replaced, with the earlier entry's name and
// extension, to decide whether it still fits the new scan.
struct ReusableThumbnailRecord {
    std::string cache_path;
    std::string content_type;
    std::uint64_t size_bytes = 0;
    std::uint64_t source_size_bytes = 0;
    std::optional<std::string> source_modified_at;
    std::string generated_at;
    std::optional<std::uint16_t> orientation;
    std::string file_name;
    std::optional<std::string> extension;
};

// Relative path to its reusable thumbnail.
using ReusableThumbnails =
    std::unordered_map<std::string, ReusableThumbnailRecord, util::TextHash, std::equal_to<>>;

struct FolderStat {
    std::uint64_t child_count = 0;
    std::uint64_t total_size_bytes = 0;
};

// Folder relative path to its statistics. Keys view the entries' own relative paths (a parent
// path is always a prefix of its child's) or the literal ".", so the saved result must outlive
// the map.
using FolderStats = std::unordered_map<std::string_view, FolderStat>;

// "." for "." and top-level names, else everything before the last "/" (possibly empty). The
// result views `relative_path` or a static ".".
std::string_view parent_path(std::string_view relative_path);

// Adds `size_bytes` to every folder from the file's own folder up to ".".
void add_file_size_to_folder_stats(FolderStats& stats, std::string_view relative_path,
                                   std::uint64_t size_bytes);

// The earlier thumbnail to carry over for `entry`: a file whose name, extension, size and
// modification text are unchanged. Null when none fits.
const ReusableThumbnailRecord* reusable_thumbnail_for_entry(const ReusableThumbnails& thumbnails,
                                                            const scanner::ScanEntry& entry);

// Wall seconds of each stage of one save, in order, for the benchmark's per-stage lines.
struct SaveStageTimes {
    std::vector<std::pair<std::string, double>> stages;
};

// The whole save on an open connection: reads outside the transaction, then one transaction
// that replaces every session of the same root path or scan id.
util::Result<CatalogueScanSession> persist_scan_result_with_connection(
    Database& db, const std::string& scan_id, const scanner::ScanResult& result,
    const std::string& sync_status, SaveStageTimes* stages = nullptr);

util::Result<CatalogueScanSession> persist_scan_result(const std::filesystem::path& app_data_dir,
                                                       const std::string& scan_id,
                                                       const scanner::ScanResult& result,
                                                       const std::string& sync_status,
                                                       SaveStageTimes* stages = nullptr);

// The command: arguments scanId, result, syncStatus.
util::Result<CatalogueScanSession> import_catalogue_scan(const std::filesystem::path& app_data_dir,
                                                         const std::string& scan_id,
                                                         const scanner::ScanResult& result,
                                                         const std::string& sync_status,
                                                         SaveStageTimes* stages = nullptr);

}  // namespace catalogue
