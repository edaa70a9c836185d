// The per-entry cache step: makes sure one file's 640-pixel primary thumbnail is in the cache and
// described by the entry's catalogue row, and answers what it did. The reuse test compares the
// row's source size with the file's current size and the row's source time with the entry's
// modifiedAt text, byte for byte; the file's own modification time plays no part.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/sqlite.h"
#include "scanner/scan_records.h"
#include "thumbnails/scan_thumbnail.h"
#include "thumbnails/thumbnail_sources.h"
#include "util/result.h"

namespace thumbnails {

inline constexpr std::string_view THUMBNAIL_NOT_A_FILE = "Thumbnail candidate is not a file.";
inline constexpr std::string_view UNSUPPORTED_THUMBNAIL_CANDIDATE =
    "Unsupported thumbnail candidate.";
inline constexpr std::string_view THUMBNAIL_STATUS_UNSUPPORTED = "unsupported";
inline constexpr std::string_view THUMBNAIL_STATUS_FAILED = "failed";
inline constexpr std::string_view FOREIGN_KEY_FAILED = "FOREIGN KEY constraint failed";

enum class ThumbnailOutcome { Cached, Generated, Skipped };

// "unsupported" when the message contains "Unsupported" (case-sensitive) or "only available",
// else "failed".
std::string_view thumbnail_failure_status(std::string_view message);

// The modifiedAt text a scan writes for this time; none when RFC 3339 cannot hold it.
std::optional<std::string> system_time_to_rfc3339(const struct timespec& time);

// An entry built from the file's metadata as the scan would record it.
scanner::ScanEntry scan_entry_from_disk(const std::filesystem::path& path,
                                        const std::string& relative_path, const struct stat& info);

// Blocks until done. Reads only the entry's relativePath and modifiedAt. The row is read
// through `connection` when given (an open catalogue of `app_data_dir`), else through a
// connection of its own.
util::Result<ThumbnailOutcome> generate_cached_thumbnail_for_entry(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::string& root_path, const scanner::ScanEntry& entry,
    const ThumbnailSources& sources = default_thumbnail_sources(),
    catalogue::Database* connection = nullptr);

// The command get_or_generate_local_thumbnail: the cached thumbnail, else made from the file on
// disk and read back; null when there is nothing to show.
util::Result<std::optional<ScanThumbnail>> get_or_generate_local_thumbnail(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::string& root_path, const std::string& relative_path,
    const ThumbnailSources& sources = default_thumbnail_sources());

}  // namespace thumbnails
