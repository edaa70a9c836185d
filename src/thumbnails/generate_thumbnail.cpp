// The root and the file pass the drive-root guard before any byte of the file is read.
#include "thumbnails/generate_thumbnail.h"

#include <cstdint>
#include <utility>

namespace thumbnails {

// Passes the path through file_under_root, then gives the file, with the size the guard found, to
// the shared thumbnail engine at THUMBNAIL_DIMENSION and converts the result for the caller.
util::Result<std::optional<ScanThumbnail>> generate_thumbnail(const std::string& root_path,
                                                              const std::string& relative_path,
                                                              const ThumbnailSources& sources) {
    auto file = file_under_root(root_path, relative_path, THUMBNAIL_GUARD_TEXTS);
    if (!file) return std::move(file).take_error();
    // No file information means none, not an error.
    if (!file->info) return std::optional<ScanThumbnail>();
    const std::filesystem::path& joined = file->path;

    auto engine = thumbnail_bytes_for_path_with_dimension(
        joined, file_extension(joined), static_cast<std::uint64_t>(file->info->st_size),
        THUMBNAIL_DIMENSION, sources);
    if (!engine) return std::move(engine).take_error();
    // The engine, too, can succeed without a thumbnail; that stays distinct from a failure.
    if (!engine->has_value()) return std::optional<ScanThumbnail>();
    return std::optional<ScanThumbnail>(scan_thumbnail_from_encoded(**engine));
}

}  // namespace thumbnails
