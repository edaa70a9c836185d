// The root and the file pass the drive-root guard before the cache or the file is read.
#include "thumbnails/previews.h"

#include <sys/stat.h>

#include "catalogue/connection.h"
#include "catalogue/thumbnail_records.h"
#include "thumbnails/cached_thumbnail.h"
#include "thumbnails/generate_thumbnail.h"
#include "thumbnails/thumbnail_cache.h"
#include "util/base64.h"

namespace thumbnails {
namespace {

inline constexpr std::string_view PREVIEW_FOLDER_FAILED = "Could not create preview cache folder ";
inline constexpr std::string_view PREVIEW_WRITE_FAILED = "Could not write preview cache file ";

}  // namespace

util::Result<std::filesystem::path> local_preview_cache_path(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& root_path,
    const scanner::ScanEntry& entry, std::uint64_t source_size) {
    // The key depends on the entry and on the size passed beside it. Looking up and writing must
    // use the same pair, or a stored preview is not found again.
    return local_thumbnail_cache_path_with_dimension(app_data_dir, root_path, entry, source_size,
                                                     PREVIEW_DIMENSION, PREVIEW_KIND);
}

util::Result<std::optional<ScanThumbnail>> local_preview_from_expected_cache(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& root_path,
    const scanner::ScanEntry& entry, std::uint64_t source_size) {
    // Only the path is worked out here; the source file is not looked at, so the entry must
    // already carry the size and time the caller wants to match.
    auto path = local_preview_cache_path(app_data_dir, root_path, entry, source_size);
    if (!path) return std::move(path).take_error();
    return thumbnail_from_cache_path(*path, std::string(JPEG_CONTENT_TYPE), std::nullopt);
}

util::Result<std::optional<ScanThumbnail>> get_or_generate_local_preview_blocking(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::string& root_path, const std::string& relative_path,
    const ThumbnailSources& sources) {
    auto dir = catalogue::resolve_app_data_dir(app_data_dir);
    if (!dir) return std::move(dir).take_error();
    auto catalogued = catalogue::scan_entry(*dir, scan_id, relative_path);
    if (!catalogued) return std::move(catalogued).take_error();
    const auto& found = *catalogued;
    // An uncatalogued path, a folder, a missing extension and an extension without a thumbnail
    // class all answer success with no preview, before the drive is touched.
    if (!found || found->is_directory || !found->extension() ||
        !thumbnail_class_for_extension(*found->extension())) {
        return std::optional<ScanThumbnail>();
    }

    // Only the catalogue has been read so far. From here on the disk decides, and a root or path
    // the guard refuses ends the request with the guard's error.
    auto file = file_under_root(root_path, relative_path, PREVIEW_GUARD_TEXTS);
    if (!file) return std::move(file).take_error();
    if (!file->info) return std::optional<ScanThumbnail>();
    const std::filesystem::path& joined = file->path;

    // Built from the file as it is now, not from the catalogue row. A file changed since the scan
    // therefore gets another key and a new preview instead of the old one.
    scanner::ScanEntry entry = scan_entry_from_disk(joined, relative_path, *file->info);
    auto cached =
        local_preview_from_expected_cache(app_data_dir, root_path, entry, entry.size_bytes);
    // Both a lookup error and a hit end the request here; only a successful lookup without a file
    // goes on to generate.
    if (!cached || *cached) return cached;

    auto made =
        preview_bytes_for_path_with_dimension(joined, entry.extension(), entry.size_bytes, sources);
    if (!made) return std::move(made).take_error();
    // The sources had nothing to offer for this file. That is no error, and nothing is written, so
    // the next request tries again.
    if (!*made) return std::optional<ScanThumbnail>();
    // Same entry and size as in the lookup above, so the next request for the unchanged file finds
    // what is written here.
    auto path = local_preview_cache_path(app_data_dir, root_path, entry, entry.size_bytes);
    if (!path) return std::move(path).take_error();
    // The write comes before the answer: when it fails the caller gets the error, although the
    // preview's bytes are already made.
    if (auto status =
            write_cache_file(*path, (*made)->bytes, PREVIEW_FOLDER_FAILED, PREVIEW_WRITE_FAILED);
        !status) {
        return std::move(status).take_error();
    }
    // Answered from the bytes in memory; the new cache file is not read back.
    return std::optional<ScanThumbnail>(scan_thumbnail_from_encoded(**made));
}

}  // namespace thumbnails
