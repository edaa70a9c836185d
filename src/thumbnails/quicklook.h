// Quick Look thumbnails through the project's own renderer helper, started by absolute path with
// the arguments "-t -s SIZE -o DIR FILE". Every call gets its own scratch folder, named from the
// process id, an atomic counter and the file's hash, inside a private parent folder (mode 0700,
// owned by this user, not a link) so that no other user can place or read files in it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "thumbnails/encoded_thumbnail.h"
#include "util/result.h"

namespace thumbnails {

inline constexpr std::string_view QUICKLOOK_HELPER_NAME = "tolvane-quicklook";
inline constexpr std::string_view QUICKLOOK_FOLDER_PREFIX = "tolvane-quicklook-";
inline constexpr std::string_view QUICKLOOK_CREATE_FAILED =
    "Could not create Quick Look thumbnail folder ";
inline constexpr std::string_view QUICKLOOK_NO_FILE =
    "Quick Look did not produce a thumbnail file.";

extern std::atomic<std::uint64_t> QUICKLOOK_TEMP_COUNTER;

// The helper beside the running executable (the folder of /proc/self/exe).
std::filesystem::path quicklook_helper_path();

// "$XDG_RUNTIME_DIR/tolvane" when that folder is this user's with mode 0700, otherwise
// "${TMPDIR:-/tmp}/tolvane-<uid>"; created with mode 0700 and checked with lstat. The error is
// the whole "Could not create Quick Look thumbnail folder …" message.
util::Result<std::filesystem::path> quicklook_scratch_parent();

// "tolvane-quicklook-<pid>-<counter>-<FNV-1a of the path's text>".
std::string quicklook_scratch_folder_name(std::uint64_t process_id, std::uint64_t counter,
                                          const std::filesystem::path& path);

// Renders `path` with the helper, killed after `timeout_seconds`. Pass-through answers the
// helper's file unchanged with its sniffed content type; otherwise it is decoded and re-encoded
// as JPEG of at most `max_pixel_size` at quality 78.
util::Result<EncodedThumbnail> quicklook_thumbnail_for_path_with_timeout(
    const std::filesystem::path& path, std::uint64_t timeout_seconds, std::uint32_t max_pixel_size,
    bool pass_through, const std::filesystem::path& helper = quicklook_helper_path());

}  // namespace thumbnails
