// The guard of every read below a drive root, thumbnails and previews alike: the relative path
// is joined without "..", the join must lie under the root, and so must the file it names with
// every link resolved, so that a link on a scanned drive cannot pull in a file from outside it.
// The resolved test runs after the regular-file test, so "." and a linked folder answer "not a
// regular file" before any link is followed, and ".." still gives the join's message.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "util/result.h"

namespace thumbnails {

inline constexpr std::string_view THUMBNAIL_ROOT_MISSING = "Thumbnail root folder does not exist.";
inline constexpr std::string_view THUMBNAIL_OUTSIDE_ROOT =
    "Thumbnail path is outside the selected scan root.";
inline constexpr std::string_view THUMBNAIL_METADATA_FAILED =
    "Could not read thumbnail file metadata: ";

// What the guard answers when it refuses; each kind of read says it in its own words.
struct RootGuardTexts {
    // Absent where the caller has found the root already (a batch finds it once for all files).
    std::optional<std::string_view> root_missing;
    std::string_view outside_root;
    std::string_view metadata_failed;  // followed by the system's error
};
inline constexpr RootGuardTexts THUMBNAIL_GUARD_TEXTS{
    THUMBNAIL_ROOT_MISSING, THUMBNAIL_OUTSIDE_ROOT, THUMBNAIL_METADATA_FAILED};

struct FileUnderRoot {
    std::filesystem::path path;       // the join of the root and the relative path
    std::optional<struct stat> info;  // none when the path names no regular file
};

// The file `relative_path` names below `root`, or the refusal in `texts`.
util::Result<FileUnderRoot> file_under_root(const std::filesystem::path& root,
                                            std::string_view relative_path,
                                            const RootGuardTexts& texts);

// True when `path`, with every link resolved, is `root` resolved or lies below it, compared
// component by component. The error is the system error of a path that cannot be resolved.
util::Result<bool> path_lies_under_resolved_root(const std::filesystem::path& root,
                                                 const std::filesystem::path& path);

}  // namespace thumbnails
