// Previews: 1800-pixel renditions of one catalogued file, made on request and kept in the cache
// under the kind "preview-v2", keyed on the file's size and time read from the disk at the
// request. Nothing is recorded in the catalogue; a preview is found again by its key alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "scanner/scan_records.h"
#include "thumbnails/root_guard.h"
#include "thumbnails/scan_thumbnail.h"
#include "thumbnails/thumbnail_sources.h"
#include "util/result.h"

namespace thumbnails {

inline constexpr std::string_view PREVIEW_ROOT_MISSING = "Preview root folder does not exist.";
inline constexpr std::string_view PREVIEW_OUTSIDE_ROOT =
    "Preview path is outside the selected scan root.";
inline constexpr std::string_view PREVIEW_METADATA_FAILED =
    "Could not read preview file metadata: ";
inline constexpr RootGuardTexts PREVIEW_GUARD_TEXTS{PREVIEW_ROOT_MISSING, PREVIEW_OUTSIDE_ROOT,
                                                    PREVIEW_METADATA_FAILED};

util::Result<std::filesystem::path> local_preview_cache_path(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& root_path,
    const scanner::ScanEntry& entry, std::uint64_t source_size);

// The cached preview as "image/jpeg" with no orientation; none when its file is absent.
util::Result<std::optional<ScanThumbnail>> local_preview_from_expected_cache(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& root_path,
    const scanner::ScanEntry& entry, std::uint64_t source_size);

// The command get_or_generate_local_preview. The cache is consulted only after the file's size
// and time are read from the disk, so a disconnected drive answers its error, not a stale copy.
util::Result<std::optional<ScanThumbnail>> get_or_generate_local_preview_blocking(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::string& root_path, const std::string& relative_path,
    const ThumbnailSources& sources = default_thumbnail_sources());

}  // namespace thumbnails
