// The `generate_thumbnail` command: the primary thumbnail of one file below a scan root, made
// afresh, with no cache file and no catalogue row written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "thumbnails/scan_thumbnail.h"
#include "thumbnails/thumbnail_sources.h"
#include "util/result.h"

namespace thumbnails {

inline constexpr std::string_view THUMBNAIL_ROOT_MISSING = "Thumbnail root folder does not exist.";
inline constexpr std::string_view THUMBNAIL_OUTSIDE_ROOT =
    "Thumbnail path is outside the selected scan root.";
inline constexpr std::string_view THUMBNAIL_METADATA_FAILED =
    "Could not read thumbnail file metadata: ";

// True when `path`, with every link resolved, is `root` resolved or lies below it, compared
// component by component. The error is the system error of a path that cannot be resolved.
util::Result<bool> path_lies_under_resolved_root(const std::filesystem::path& root,
                                                 const std::filesystem::path& path);

util::Result<std::optional<ScanThumbnail>> generate_thumbnail(
    const std::string& root_path, const std::string& relative_path,
    const ThumbnailSources& sources = default_thumbnail_sources());

}  // namespace thumbnails
