// Besides the lexical containment test of the joined path, the target is resolved: a link on a
// scanned drive must not pull in a file from outside the scan root. That test runs after the
// regular-file test, so "." still answers null and ".." still gives the join's message.
#include "thumbnails/generate_thumbnail.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/volumes.h"
#include "scanner/relative_path.h"
#include "util/os_error.h"

namespace thumbnails {
namespace {

util::Result<std::filesystem::path> resolve(const std::filesystem::path& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return util::fail(util::os_error_text(errno));
    std::filesystem::path result(resolved);
    std::free(resolved);
    return result;
}

}  // namespace

util::Result<bool> path_lies_under_resolved_root(const std::filesystem::path& root,
                                                 const std::filesystem::path& path) {
    auto resolved_root = resolve(root);
    if (!resolved_root) return std::move(resolved_root).take_error();
    auto resolved_path = resolve(path);
    if (!resolved_path) return std::move(resolved_path).take_error();
    return platform::path_is_within(*resolved_path, *resolved_root);
}

util::Result<std::optional<ScanThumbnail>> generate_thumbnail(const std::string& root_path,
                                                              const std::string& relative_path,
                                                              const ThumbnailSources& sources) {
    std::filesystem::path root(root_path);
    struct stat root_info {};
    if (::stat(root.c_str(), &root_info) != 0 || !S_ISDIR(root_info.st_mode)) {
        return util::fail(std::string(THUMBNAIL_ROOT_MISSING));
    }
    auto joined = scanner::path_from_relative_path(root, relative_path);
    if (!joined) return std::move(joined).take_error();
    if (!platform::path_is_within(*joined, root)) {
        return util::fail(std::string(THUMBNAIL_OUTSIDE_ROOT));
    }
    struct stat info {};
    if (::stat(joined->c_str(), &info) != 0) {
        return util::fail(std::string(THUMBNAIL_METADATA_FAILED) + util::os_error_text(errno));
    }
    if (!S_ISREG(info.st_mode)) return std::optional<ScanThumbnail>();
    auto under = path_lies_under_resolved_root(root, *joined);
    if (!under) return util::fail(std::string(THUMBNAIL_METADATA_FAILED) + under.error());
    if (!*under) return util::fail(std::string(THUMBNAIL_OUTSIDE_ROOT));

    auto engine = thumbnail_bytes_for_path_with_dimension(*joined, file_extension(*joined),
                                                          static_cast<std::uint64_t>(info.st_size),
                                                          THUMBNAIL_DIMENSION, sources);
    if (!engine) return std::move(engine).take_error();
    if (!engine->has_value()) return std::optional<ScanThumbnail>();
    return std::optional<ScanThumbnail>(scan_thumbnail_from_encoded(**engine));
}

}  // namespace thumbnails
