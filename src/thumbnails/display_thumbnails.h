// Display thumbnails: 180-pixel copies of primary thumbnails under the kind "display-v2", keyed on
// the primary's cache path and recorded source, made from the primary file (never the drive)
// when a primary is written and again on demand when the copy is missing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/thumbnail_records.h"
#include "scanner/scan_records.h"
#include "thumbnails/scan_thumbnail.h"
#include "thumbnails/thumbnail_cache.h"
#include "util/result.h"

namespace thumbnails {

inline constexpr std::uint8_t DISPLAY_IMAGEIO_QUALITY = 78;

// Where the display copy of a row's primary lives; touches no file.
util::Result<std::filesystem::path> display_thumbnail_cache_path(
    const util::Result<std::filesystem::path>& app_data_dir,
    const catalogue::LocalThumbnailRecord& row);

// The display copy of one ready row, made when missing; none when the primary file is missing.
// The orientation is always the row's.
util::Result<std::optional<ScanThumbnail>> display_thumbnail_from_record(
    const util::Result<std::filesystem::path>& app_data_dir,
    const catalogue::LocalThumbnailRecord& row);

// Writes the display copy of a primary just written, from its bytes in memory, unless it exists.
util::Status warm_display_thumbnail_cache_from_primary(
    const util::Result<std::filesystem::path>& app_data_dir,
    const std::filesystem::path& primary_cache_path, const scanner::ScanEntry& entry,
    std::uint64_t source_size, std::string_view primary_bytes);

// The command get_local_display_thumbnails: the first error ends it.
util::Result<std::vector<ScanThumbnailBatchItem>> get_local_display_thumbnails_blocking(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::vector<std::string>& relative_paths);

// The command repair_local_display_thumbnails: where the copy fails, the primary is answered.
util::Result<std::vector<ScanThumbnailBatchItem>> repair_local_display_thumbnails_blocking(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::vector<std::string>& relative_paths);

}  // namespace thumbnails
