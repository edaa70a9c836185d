// Where the thumbnail cache lives and how recorded cache files are removed once no catalogue
// row refers to them. Only paths inside the cache folder are ever deleted: a cache path read
// from the catalogue is not trusted to point there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace thumbnails {

inline constexpr std::string_view THUMBNAIL_CACHE_FOLDER_NAME = "thumbnails";

// The app data folder joined with "thumbnails"; an unresolved app data folder fails with
// "Could not resolve app data folder: " and the framework's text. Creates and checks nothing.
util::Result<std::filesystem::path> thumbnail_cache_dir(
    const util::Result<std::filesystem::path>& app_data_dir);

// Deletes each of `cache_paths` (empty texts dropped, repeats counted once) that no thumbnail
// row references any more, then its parent folder when that is inside the cache folder and now
// empty. A missing file is no error. A path that, made absolute without resolving links, does
// not lie inside the cache folder is skipped. The first failure ends the call; files deleted
// before it stay deleted.
util::Status delete_unreferenced_thumbnail_cache_paths(
    const util::Result<std::filesystem::path>& app_data_dir,
    const std::vector<std::string>& cache_paths);

// A cache file that no row names (a display, cloud-size or preview copy), made from the cache
// file `made_from`, or from the drive itself when that is empty.
struct CacheCopy {
    std::string path;
    std::string made_from;
};

// The same, and besides each copy whose `made_from` no row references any more, or that was made
// from the drive (copies first).
util::Status delete_unreferenced_thumbnail_cache_files(
    const util::Result<std::filesystem::path>& app_data_dir,
    const std::vector<std::string>& cache_paths, const std::vector<CacheCopy>& copies);

}  // namespace thumbnails
