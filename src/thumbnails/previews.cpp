// Besides the lexical containment test the target is resolved after the regular-file test, so
// a link on a scanned drive cannot pull a file from outside the scan root into a preview.
#include "thumbnails/previews.h"

#include <sys/stat.h>

#include <cerrno>

#include "catalogue/connection.h"
#include "catalogue/thumbnail_records.h"
#include "platform/volumes.h"
#include "scanner/relative_path.h"
#include "thumbnails/cached_thumbnail.h"
#include "thumbnails/generate_thumbnail.h"
#include "thumbnails/thumbnail_cache.h"
#include "util/base64.h"
#include "util/os_error.h"

namespace thumbnails {
namespace {

inline constexpr std::string_view PREVIEW_FOLDER_FAILED = "Could not create preview cache folder ";
inline constexpr std::string_view PREVIEW_WRITE_FAILED = "Could not write preview cache file ";

}  // namespace

util::Result<std::filesystem::path> local_preview_cache_path(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& root_path,
    const scanner::ScanEntry& entry, std::uint64_t source_size) {
    return local_thumbnail_cache_path_with_dimension(app_data_dir, root_path, entry, source_size,
                                                     PREVIEW_DIMENSION, PREVIEW_KIND);
}

util::Result<std::optional<ScanThumbnail>> local_preview_from_expected_cache(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& root_path,
    const scanner::ScanEntry& entry, std::uint64_t source_size) {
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
    if (!found || found->is_directory || !found->extension() ||
        !thumbnail_class_for_extension(*found->extension())) {
        return std::optional<ScanThumbnail>();
    }

    std::filesystem::path root(root_path);
    struct stat root_info {};
    if (::stat(root.c_str(), &root_info) != 0 || !S_ISDIR(root_info.st_mode)) {
        return util::fail(std::string(PREVIEW_ROOT_MISSING));
    }
    auto joined = scanner::path_from_relative_path(root, relative_path);
    if (!joined) return std::move(joined).take_error();
    if (!platform::path_is_within(*joined, root)) {
        return util::fail(std::string(PREVIEW_OUTSIDE_ROOT));
    }
    struct stat info {};
    if (::stat(joined->c_str(), &info) != 0) {
        return util::fail(std::string(PREVIEW_METADATA_FAILED) + util::os_error_text(errno));
    }
    if (!S_ISREG(info.st_mode)) return std::optional<ScanThumbnail>();
    auto under = path_lies_under_resolved_root(root, *joined);
    if (!under) return util::fail(std::string(PREVIEW_METADATA_FAILED) + under.error());
    if (!*under) return util::fail(std::string(PREVIEW_OUTSIDE_ROOT));

    scanner::ScanEntry entry = scan_entry_from_disk(*joined, relative_path, info);
    auto cached =
        local_preview_from_expected_cache(app_data_dir, root_path, entry, entry.size_bytes);
    if (!cached || *cached) return cached;

    auto made = preview_bytes_for_path_with_dimension(*joined, entry.extension(), entry.size_bytes,
                                                      sources);
    if (!made) return std::move(made).take_error();
    if (!*made) return std::optional<ScanThumbnail>();
    auto path = local_preview_cache_path(app_data_dir, root_path, entry, entry.size_bytes);
    if (!path) return std::move(path).take_error();
    if (auto status =
            write_cache_file(*path, (*made)->bytes, PREVIEW_FOLDER_FAILED, PREVIEW_WRITE_FAILED);
        !status) {
        return std::move(status).take_error();
    }
    return std::optional<ScanThumbnail>(scan_thumbnail_from_encoded(**made));
}

}  // namespace thumbnails
