// The `generate_thumbnail` command: the primary thumbnail of one file below a scan root, made
// afresh, with no cache file and no catalogue row written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "thumbnails/root_guard.h"
#include "thumbnails/scan_thumbnail.h"
#include "thumbnails/thumbnail_sources.h"
#include "util/result.h"

namespace thumbnails {

util::Result<std::optional<ScanThumbnail>> generate_thumbnail(
    const std::string& root_path, const std::string& relative_path,
    const ThumbnailSources& sources = default_thumbnail_sources());

}  // namespace thumbnails
