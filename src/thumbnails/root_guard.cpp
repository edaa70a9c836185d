/*
 * Turns a root and a relative path into a joined path with its stat result, or into a refusal
 * worded by the caller. The checks run in a fixed order, and the first to fail decides the
 * message. A path that names something other than a regular file still succeeds, but without stat
 * data and without the resolved test, so callers must look at `info` before they read.
 */
#include "thumbnails/root_guard.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/volumes.h"
#include "scanner/relative_path.h"
#include "util/os_error.h"

namespace thumbnails {
namespace {

// With a null buffer realpath allocates the result, which is freed here once copied. Every
// component must exist, so a missing path is an error.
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

util::Result<FileUnderRoot> file_under_root(const std::filesystem::path& root,
                                            std::string_view relative_path,
                                            const RootGuardTexts& texts) {
    if (texts.root_missing) {
        struct stat root_info {};
        if (::stat(root.c_str(), &root_info) != 0 || !S_ISDIR(root_info.st_mode)) {
            return util::fail(std::string(*texts.root_missing));
        }
    }
    auto joined = scanner::path_from_relative_path(root, relative_path);
    if (!joined) return std::move(joined).take_error();
    if (!platform::path_is_within(*joined, root)) {
        return util::fail(std::string(texts.outside_root));
    }
    struct stat info {};
    if (::stat(joined->c_str(), &info) != 0) {
        return util::fail(std::string(texts.metadata_failed) + util::os_error_text(errno));
    }
    if (!S_ISREG(info.st_mode)) return FileUnderRoot{std::move(*joined), std::nullopt};
    // Both sides are resolved, because a root reached through a link would otherwise not match the
    // resolved file.
    auto under = path_lies_under_resolved_root(root, *joined);
    if (!under) return util::fail(std::string(texts.metadata_failed) + under.error());
    if (!*under) return util::fail(std::string(texts.outside_root));
    return FileUnderRoot{std::move(*joined), info};
}

}  // namespace thumbnails
