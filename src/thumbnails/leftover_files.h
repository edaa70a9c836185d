// What an ended process left behind: ".partial-<pid>-…" files in the thumbnail cache folder
// and "tolvane-quicklook-<pid>-…" scratch folders. Only those of processes that no longer run
// are removed, so a second instance's work in progress is never taken from it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>

#include "util/result.h"

namespace thumbnails {

struct LeftoverCounts {
    std::size_t partial_files = 0;
    std::size_t quicklook_folders = 0;

    bool operator==(const LeftoverCounts&) const = default;
};

// True while a process of that id runs (signal 0 reaches it or is refused to this user).
bool process_runs(pid_t pid);

// Removes the leftovers inside `cache_folder` (the flat "thumbnails/v1") and `quicklook_parent`;
// a missing folder holds none. Quick Look folders count only when this user owns them.
LeftoverCounts remove_leftover_files(const std::filesystem::path& cache_folder,
                                     const std::filesystem::path& quicklook_parent,
                                     const std::function<bool(pid_t)>& runs = process_runs);

// The same for this application's own folders: the cache of `app_data_dir` and the Quick
// Look scratch parent. Meant for start-up, on a worker: a large cache takes a while to list.
void remove_leftover_files_at_start(const util::Result<std::filesystem::path>& app_data_dir);

}  // namespace thumbnails
