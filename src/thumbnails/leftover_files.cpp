// A leftover is recognised by its name alone: the prefix, the writer's process id, a "-". A
// name whose id does not parse is nobody's work in progress and goes too.
#include "thumbnails/leftover_files.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

#include "thumbnails/cache_cleanup.h"
#include "thumbnails/quicklook.h"
#include "thumbnails/thumbnail_cache.h"

namespace thumbnails {
namespace {

// The writer's id from "<prefix><pid>-…"; none when the name has another shape.
std::optional<pid_t> writer_of(std::string_view name, std::string_view prefix) {
    // The caller has already matched the prefix, so removing its length stays within the name.
    // What is left of a well-formed name starts with the id, as in "4321-…".
    name.remove_prefix(prefix.size());
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The end is compared before it is dereferenced, so "4321" with nothing after it answers none
    // instead of reading past the name. An id too large for pid_t comes back as an error, and
    // "-5-" parses to -5 and is turned away by the sign test.
    if (error != std::errc() || pid <= 0 || end == name.data() + name.size() || *end != '-') {
        return std::nullopt;
    }
    return pid;
}

bool left_behind(std::string_view name, std::string_view prefix,
                 const std::function<bool(pid_t)>& runs) {
    if (name.substr(0, prefix.size()) != prefix) return false;
    auto pid = writer_of(name, prefix);
    // Files of this very process are kept without asking `runs`. An id the system has since given
    // to another process counts as running, so such a leftover stays until that process has ended.
    return !pid || (*pid != ::getpid() && !runs(*pid));
}

}  // namespace

bool process_runs(pid_t pid) {
    // Signal 0 delivers nothing and only tests whether the id can be reached. The id must be
    // positive, as zero or a negative value would address process groups; writer_of lets no other
    // value through.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

LeftoverCounts remove_leftover_files(const std::filesystem::path& cache_folder,
                                     const std::filesystem::path& quicklook_parent,
                                     const std::function<bool(pid_t)>& runs) {
    LeftoverCounts counts;
    std::error_code error;
    for (std::filesystem::directory_iterator it(cache_folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!left_behind(name, PARTIAL_FILE_PREFIX, runs)) continue;
        std::error_code removed;
        // False also when another instance removed the file first, so only files this call took
        // away are counted.
        if (std::filesystem::remove(it->path(), removed)) ++counts.partial_files;
    }
    // A cache folder that is missing or fails midway does not keep the second folder from being
    // swept.
    error.clear();
    for (std::filesystem::directory_iterator it(quicklook_parent, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!left_behind(name, QUICKLOOK_FOLDER_PREFIX, runs)) continue;
        struct stat info {};
        // lstat looks at the entry itself, so a symbolic link with a matching name is not a folder
        // and is skipped.
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::getuid()) {
            continue;
        }
        std::error_code removed;
        // On failure remove_all answers the largest value of its type, which is also above zero,
        // so the error code has to be tested too.
        if (std::filesystem::remove_all(it->path(), removed) > 0 && !removed) {
            ++counts.quicklook_folders;
        }
    }
    return counts;
}

void remove_leftover_files_at_start(const util::Result<std::filesystem::path>& app_data_dir) {
    auto cache = thumbnail_cache_dir(app_data_dir);
    auto quicklook = quicklook_scratch_parent();
    // A folder that could not be resolved becomes an empty path, whose listing fails at once, and
    // the other folder is still swept.
    remove_leftover_files(cache ? *cache / THUMBNAIL_CACHE_VERSION_FOLDER : std::filesystem::path(),
                          quicklook ? *quicklook : std::filesystem::path());
}

}  // namespace thumbnails
