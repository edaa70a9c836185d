// The one join of a drive root and a catalogue relative path ("/"-separated, "." for the root).
// Every operation that turns a catalogue entry back into a file goes through it.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace scanner {

inline constexpr std::string_view PARENT_SEGMENT_REFUSED =
    "Thumbnail path cannot contain parent directory segments.";
inline constexpr std::string_view NUL_IN_PATH_REFUSED =
    "Relative paths cannot contain a NUL character.";
inline constexpr std::string_view NUL_IN_ROOT_PATH_REFUSED =
    "Root paths cannot contain a NUL character.";

// Refuses a drive or folder root holding a NUL: the system would read only up to it, so
// "/media/a\0x" would name "/media/a".
util::Status check_root_path(std::string_view root_path);

// Appends each piece of `relative_path` split at "/" to an unchanged copy of `root`: empty and
// "." pieces are skipped, a ".." piece refuses the whole join. A piece never replaces the root.
// Links are not resolved: callers that need containment test it themselves.
util::Result<std::filesystem::path> path_from_relative_path(const std::filesystem::path& root,
                                                            std::string_view relative_path);

}  // namespace scanner
