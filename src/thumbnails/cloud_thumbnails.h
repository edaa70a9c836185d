// Cloud-size thumbnails: a JPEG of at most 420 pixels (or the primary itself when it is already
// a small JPEG) derived from an entry's primary thumbnail, cached under the "cloud-v2" kind so it
// is made once, and thumbnails received from the workspace, stored as they came and recorded as
// the entry's thumbnail. No cloud-size file is named by a catalogue row except received ones.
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
#include "thumbnails/thumbnail_sources.h"
#include "util/result.h"

namespace thumbnails {

inline constexpr std::uint32_t CLOUD_THUMBNAIL_DIMENSION = 420;
inline constexpr std::uint8_t CLOUD_THUMBNAIL_QUALITY = 64;
inline constexpr std::uint64_t CLOUD_REUSE_MAX_BYTES = 87'040;
inline constexpr std::uint64_t RECEIVED_THUMBNAIL_MAX_BYTES = 2'097'152;
inline constexpr std::string_view CLOUD_KEY_MISMATCH =
    "Cloud thumbnail key does not match the local catalogue entry.";
inline constexpr std::string_view CLOUD_DOWNLOAD_SIZE =
    "Cloud thumbnail download was empty or too large.";
inline constexpr std::string_view CLOUD_DECODE_DATA_FAILED =
    "Could not decode cloud thumbnail data: ";

// Status exactly "ready" and a cache path.
bool is_cloud_eligible(const catalogue::LocalThumbnailRecord& row);

// Where the cloud-size copy of a row's primary lives; touches no file.
util::Result<std::filesystem::path> cloud_thumbnail_cache_path(
    const util::Result<std::filesystem::path>& app_data_dir,
    const catalogue::LocalThumbnailRecord& row);

// The cloud-size thumbnail of an eligible row; none when its primary file is gone.
util::Result<std::optional<ScanThumbnail>> cloud_thumbnail_from_record(
    const util::Result<std::filesystem::path>& app_data_dir,
    const catalogue::LocalThumbnailRecord& row,
    const ThumbnailSources& sources = default_thumbnail_sources());

// get_cloud_thumbnail.
util::Result<std::optional<ScanThumbnail>> get_cloud_thumbnail_blocking(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::string& relative_path,
    const ThumbnailSources& sources = default_thumbnail_sources());

// get_cloud_thumbnails: items in the catalogue's order; the first failure ends it.
util::Result<std::vector<ScanThumbnailBatchItem>> get_cloud_thumbnails_blocking(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::vector<std::string>& relative_paths,
    const ThumbnailSources& sources = default_thumbnail_sources());

// get_cloud_upload_thumbnails: items in entry order; missing primaries are made first when
// `generate_missing` and the root is an existing folder.
util::Result<std::vector<ScanThumbnailBatchItem>> get_cloud_upload_thumbnails_blocking(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::string& root_path, const std::vector<scanner::ScanEntry>& entries,
    bool generate_missing, const ThumbnailSources& sources = default_thumbnail_sources());

// cache_cloud_thumbnail: none when the catalogue has no such entry.
util::Result<std::optional<ScanThumbnail>> cache_cloud_thumbnail_blocking(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::string& relative_path, const std::string& r2_key, const std::string& content_type,
    std::string_view data_base64);

}  // namespace thumbnails
