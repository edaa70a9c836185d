// The thumbnail cache: one flat folder "thumbnails/v1" of files named by the 64-bit FNV-1a hash
// of a six-field key (source, relative path, dimension, kind, source size, source time), and the
// lookups that answer from it without making anything. Every cache file is written under a
// temporary name in the same folder and renamed over its final name, so a reader sees either
// the old complete file or the new one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/thumbnail_records.h"
#include "scanner/scan_records.h"
#include "thumbnails/scan_thumbnail.h"
#include "util/result.h"

namespace thumbnails {

inline constexpr std::string_view THUMBNAIL_CACHE_VERSION_FOLDER = "v1";
inline constexpr std::string_view PRIMARY_THUMBNAIL_KIND = "thumbnail-v3";
inline constexpr std::string_view PREVIEW_KIND = "preview-v2";
inline constexpr std::string_view DISPLAY_THUMBNAIL_KIND = "display-v2";
inline constexpr std::string_view CLOUD_THUMBNAIL_KIND = "cloud-v2";
// Cache files are written under "<prefix><pid>-<counter>-<random>" and renamed into place.
inline constexpr std::string_view PARTIAL_FILE_PREFIX = ".partial-";
inline constexpr std::string_view CACHE_READ_FAILED = "Could not read local thumbnail ";

struct ScanThumbnailBatchItem {
    std::string relative_path;
    ScanThumbnail thumbnail;

    bool operator==(const ScanThumbnailBatchItem&) const = default;
};

// {"relativePath","thumbnail"} in this order.
void write_json(std::string& out, const ScanThumbnailBatchItem& value);

// The six key fields joined by NUL bytes; the source text has invalid UTF-8 replaced by U+FFFD
// and an unknown time leaves the last field empty.
std::string thumbnail_cache_key(std::string_view source, std::string_view relative_path,
                                std::uint32_t dimension, std::string_view kind,
                                std::uint64_t source_size,
                                std::optional<std::string_view> modified_at);

// 16 lower-case hex digits of the key's hash, then ".jpg".
std::string thumbnail_cache_file_name(std::string_view key);

// The cache root joined with "v1" and the hashed name. Reads only relativePath and modifiedAt of
// the entry; fails only as `thumbnail_cache_dir` does; touches no file.
util::Result<std::filesystem::path> local_thumbnail_cache_path_with_dimension(
    const util::Result<std::filesystem::path>& app_data_dir, std::string_view source,
    const scanner::ScanEntry& entry, std::uint64_t source_size, std::uint32_t dimension,
    std::string_view kind);

// None when the path is not an existing regular file (links followed); an existing file that
// cannot be read is "Could not read local thumbnail <path>: <error>".
util::Result<std::optional<ScanThumbnail>> thumbnail_from_cache_path(
    const std::filesystem::path& path, const std::string& content_type,
    std::optional<std::uint16_t> orientation);

// The ready row of (scan, path) read back from its cache file; none without a usable row or
// file. The command get_local_thumbnail.
util::Result<std::optional<ScanThumbnail>> local_thumbnail_from_cache(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::string& relative_path);

// The thumbnails of the scan's rows for `relative_paths` in one catalogue query, items in the
// catalogue's order: `make` answers a row's thumbnail, or none to leave the row out, and its
// first error ends the batch. An empty list never opens the catalogue.
using RowThumbnail = std::function<util::Result<std::optional<ScanThumbnail>>(
    const catalogue::LocalThumbnailRecord& row)>;
util::Result<std::vector<ScanThumbnailBatchItem>> thumbnails_of_rows(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::vector<std::string>& relative_paths, const RowThumbnail& make);

// The command get_local_thumbnails: one catalogue query, items in the catalogue's order, missing
// files left out, the first error ends it. An empty list never opens the catalogue.
util::Result<std::vector<ScanThumbnailBatchItem>> local_thumbnails_from_cache(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::vector<std::string>& relative_paths);

// True for a regular file, links followed.
bool is_existing_regular_file(const std::filesystem::path& path);

// Writes `bytes` whole to a temporary file beside `path` (a name that can never be a cache
// name), flushes it to disk, renames it over `path` and flushes the folder. `folder_failed` and
// `write_failed` are the caller's message prefixes; the temporary file is removed after any
// failure.
util::Status write_cache_file(const std::filesystem::path& path, std::string_view bytes,
                              std::string_view folder_failed, std::string_view write_failed);

}  // namespace thumbnails
