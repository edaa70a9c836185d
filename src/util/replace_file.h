// Replacing a file whole: the bytes go to a new file beside it, are flushed to disk and renamed
// over the name, so a reader (or a crash) meets either the old file or the complete new one.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "util/result.h"

namespace util {

// Writes `bytes` to a temporary file in `path`'s folder (its name starts with
// `temporary_prefix`), flushes it, renames it over `path` and flushes the folder. On any failure
// the temporary file is removed, an earlier file at `path` is left as it was, and the error is
// the system's text ("No space left on device (os error 28)"). `before_rename` runs once the
// temporary file is complete and on disk.
util::Status replace_file(const std::filesystem::path& path, std::string_view bytes,
                          std::string_view temporary_prefix,
                          const std::function<void()>& before_rename = {});

}  // namespace util
