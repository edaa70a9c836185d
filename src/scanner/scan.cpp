// scan_folder: the walker's items become ScanEntry records in walk order. The skip test runs on
// the name alone (the walker's filter, depth 1 and more) and again on every item, so a root whose
// own name is clutter records its contents but no "." entry. Kernel pseudo file systems met below
// the root (scanning "/") are dropped like skipped names.
#include "scanner/scan.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include "platform/volumes.h"
#include "scanner/relative_path.h"
#include "scanner/scan_paths.h"
#include "scanner/walk.h"
#include "util/os_error.h"
#include "util/rfc3339.h"

namespace scanner {
namespace {

// Turns one folder into a ScanResult in a single pass over a DirectoryWalker. scan_folder checks
// the path, works out which mount points to prune, then pulls items one by one: failed and
// colliding items become error records up to a cap, the others are moved into the entry list while
// WalkCounters feeds the progress reports. Volume totals and the scan time are taken after the
// walk, so a cancelled scan yields only its message. fill_entry builds an entry's texts, size and
// time from a name and a stat result, leaving out what cannot be written as text.
constexpr std::string_view PSEUDO_FILE_SYSTEMS[] = {
    "proc",      "sysfs",       "devtmpfs", "devpts",   "cgroup",    "cgroup2",    "securityfs",
    "debugfs",   "tracefs",     "pstore",   "bpf",      "configfs",  "fusectl",    "mqueue",
    "hugetlbfs", "binfmt_misc", "autofs",   "efivarfs", "selinuxfs", "rpc_pipefs", "nsfs",
};

constexpr std::string_view NAME_COLLISION_PREFIX =
    "Skipped item whose name is not valid UTF-8 and shows like another item: ";

// The walker asks which names to keep, so the skip rule is inverted here.
bool keep_name(std::string_view name) {
    return !is_skipped_name(name);
}

// Changes only A to Z and ignores the locale; bytes of multi-byte characters pass through as they
// are.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Mount points strictly below `root` (canonical when it can be resolved), relative to it.
std::unordered_set<std::string> pruned_below(const std::string& root,
                                             const std::string& mountinfo_path) {
    std::unordered_set<std::string> pruned;
    std::ifstream file(mountinfo_path);
    // An unreadable mount table does not stop the scan: nothing is pruned by mount point and the
    // name filter still applies.
    if (!file) return pruned;
    std::stringstream text;
    text << file.rdbuf();
    std::vector<std::string> points = pseudo_mount_points(text.str());
    if (points.empty()) return pruned;

    char resolved[PATH_MAX];
    // The table lists absolute mount points, so a root reached through a link or written
    // relatively would match none of them without realpath. When it fails, the path as given is
    // compared.
    std::string base = ::realpath(root.c_str(), resolved) != nullptr ? resolved : root;
    std::vector<std::string_view> base_parts = path_components(base);
    for (const std::string& point : points) {
        std::vector<std::string_view> parts = path_components(point);
        // A mount point equal to the root has the same number of components and is left out, so a
        // root that is itself a pseudo mount is still walked.
        if (parts.size() <= base_parts.size()) continue;
        bool below = true;
        // Whole components are compared, not characters: below root "/mnt/a" the point
        // "/mnt/a/proc" counts, "/mnt/ab/proc" does not.
        for (std::size_t i = 0; below && i < base_parts.size(); ++i) {
            below = parts[i] == base_parts[i];
        }
        if (!below) continue;
        // Joins what follows the root without a leading "/": for root "/" the point
        // "/sys/kernel/debug" has one component in common and becomes "sys/kernel/debug".
        std::string relative;
        for (std::size_t i = base_parts.size(); i < parts.size(); ++i) {
            if (!relative.empty()) relative += '/';
            relative.append(parts[i]);
        }
        pruned.insert(std::move(relative));
    }
    return pruned;
}

// Past this many entries the list reserves room for every item the root's file system holds, so
// a long scan's list is not copied at each growth; room never filled costs no memory.
constexpr std::size_t ENTRIES_BEFORE_RESERVING = 64 * 1024;

// Items in use on the file system of `path` (inodes), at most what a quarter of the machine's
// memory holds as entries; 0 when unknown.
std::size_t entry_capacity_hint(const std::string& path) {
    struct statvfs volume {};
    // More free inodes than inodes in total would make the unsigned subtraction below wrap to a
    // huge count, so such figures count as unknown.
    if (::statvfs(path.c_str(), &volume) != 0 || volume.f_files < volume.f_ffree) return 0;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    // Both factors are widened first, as their product may not fit a long. With 16 GiB of memory
    // and an entry of, say, 256 bytes, the cap would be 4 GiB / 256 = 16,777,216 entries.
    const auto cap = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 4 /
                     sizeof(ScanEntry);
    return static_cast<std::size_t>(std::min<std::uint64_t>(volume.f_files - volume.f_ffree, cap));
}

void reserve_for_file_system(std::vector<ScanEntry>& entries, const std::string& path) {
    std::size_t hint = entry_capacity_hint(path);
    // Also covers a hint of 0, so an unknown count leaves the list to its normal growth.
    if (hint <= entries.capacity()) return;
    try {
        entries.reserve(hint);
    } catch (const std::exception&) {
        // Refused (strict overcommit): the list grows as it would have.
    }
}

// Running sums for the reports. The entry count is missing because it is read from the result
// list; `skipped` counts items that ended as errors, not names dropped by the filter.
struct WalkCounters {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    std::uint64_t skipped = 0;
};

// `current_path` is the root's display text at the start, the newest entry's relative path in
// periodic reports, and none in the final and cancel reports.
ScanProgress progress_of(const std::string& scan_id, std::size_t entries,
                         const WalkCounters& counters, std::optional<std::string> current_path) {
    ScanProgress progress;
    progress.scan_id = scan_id;
    progress.entries_scanned = entries;
    progress.bytes_scanned = counters.bytes;
    progress.files = counters.files;
    progress.folders = counters.folders;
    progress.skipped_entries = counters.skipped;
    progress.current_path = std::move(current_path);
    return progress;
}

}  // namespace

// The two prefixes match with exact case, the listed names without regard to ASCII case and only
// as a whole: "THUMBS.DB" is skipped, "Thumbs.db.bak" is not.
bool is_skipped_name(std::string_view name) {
    if (name.size() >= 2 && name.substr(0, 2) == "._") return true;
    if (name.size() >= 7 && name.substr(0, 7) == ".Trash-") return true;
    for (std::string_view skip : SCAN_SKIP_NAMES) {
        // Equal lengths let the loop below index both names with one counter.
        if (skip.size() != name.size()) continue;
        bool equal = true;
        for (std::size_t i = 0; equal && i < skip.size(); ++i) {
            equal = ascii_lower(skip[i]) == ascii_lower(name[i]);
        }
        if (equal) return true;
    }
    return false;
}

std::optional<std::string> extension_of(std::string_view name) {
    std::size_t dot = name.rfind('.');
    // A dot in first place marks a hidden file, not an extension: ".bashrc" has none, "a.tar.gz"
    // has "gz". A trailing dot as in "name." gives an empty extension, which differs from none.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string_view extension = name.substr(dot + 1);
    // An extension with invalid bytes is dropped instead of being stored with replacement
    // characters.
    if (!is_valid_utf8(extension)) return std::nullopt;
    return std::string(extension);
}

namespace {

// The last component of a path when it is a name (not "/", "." or "..").
std::optional<std::string_view> last_name(std::string_view path) {
    // Splitting ignores trailing separators, so "/media/usb/" still ends in "usb".
    std::vector<std::string_view> parts = path_components(path);
    if (parts.empty() || parts.back() == "/" || parts.back() == "." || parts.back() == "..") {
        return std::nullopt;
    }
    return parts.back();
}

}  // namespace

std::string root_file_name(std::string_view path) {
    std::optional<std::string_view> name = last_name(path);
    return display_path(name ? *name : path);
}

namespace {

// 0000-01-01T00:00:00 to 9999-12-31T23:59:59: what RFC 3339 can write.
bool writable_time(std::int64_t seconds, long nanoseconds) {
    constexpr std::int64_t FIRST = -62167219200;
    constexpr std::int64_t LAST = 253402300799;
    // The nanosecond bounds also keep the callers' cast to uint32_t from changing the value.
    return seconds >= FIRST && seconds <= LAST && nanoseconds >= 0 && nanoseconds < 1000000000;
}

}  // namespace

void fill_entry(ScanEntry& entry, std::string_view file_name, std::string_view relative_path,
                std::optional<std::string_view> name, bool is_directory,
                const struct stat* status) {
    entry.is_directory = is_directory;
    std::optional<std::string> extension;
    if (!is_directory && name) extension = extension_of(*name);
    // Declared outside the block below because `modified_at` is a view into it that must stay
    // valid until set_texts runs.
    char time[util::RFC3339_MAX_SIZE];
    std::optional<std::string_view> modified_at;
    if (status != nullptr) {
        // A directory's st_size is not taken over, so `size_bytes` stays as the caller left it.
        if (!is_directory) entry.size_bytes = static_cast<std::uint64_t>(status->st_size);
        const auto& at = status->st_mtim;
        if (writable_time(at.tv_sec, at.tv_nsec)) {
            const auto nanoseconds = static_cast<std::uint32_t>(at.tv_nsec);
            modified_at =
                std::string_view(time, util::write_rfc3339_utc(time, at.tv_sec, nanoseconds));
        }
    }
    // All six texts are handed over at once; the last two, the thumbnail's key and content type,
    // are unknown to a scan and stay empty.
    entry.set_texts({file_name, relative_path, extension, modified_at, {}, {}});
}

ScanEntry root_entry(std::string_view path, bool is_directory, const struct stat* status) {
    ScanEntry entry;
    // The shown name and the raw name travel separately, so the extension is judged on the
    // original bytes and not on text that already holds U+FFFD.
    fill_entry(entry, root_file_name(path), ".", last_name(path), is_directory, status);
    return entry;
}

std::optional<std::string> modified_at_text(std::int64_t seconds, long nanoseconds) {
    // Checked before the cast: -1 nanoseconds would otherwise turn into 4294967295.
    if (!writable_time(seconds, nanoseconds)) return std::nullopt;
    return util::rfc3339_utc(seconds, static_cast<std::uint32_t>(nanoseconds));
}

std::vector<std::string> pseudo_mount_points(std::string_view mountinfo) {
    std::vector<std::string> points;
    for (const platform::MountRecord& record : platform::parse_mount_table(mountinfo)) {
        // The type must match exactly. The break adds a record once; a mount point listed in
        // several records stays repeated here and is merged by the set in pruned_below.
        for (std::string_view pseudo : PSEUDO_FILE_SYSTEMS) {
            if (record.fs_type == pseudo) {
                points.push_back(record.mount_point.string());
                break;
            }
        }
    }
    return points;
}

RootTotals root_totals(std::string_view root,
                       const std::function<std::vector<std::string>()>& mounted_drive_paths) {
    std::vector<std::string_view> parts = path_components(root);
    // "/" and "//" both split into the single component "/", so either counts as the root without
    // a parent and needs no drive list.
    bool has_parent = !(parts.size() == 1 && parts[0] == "/");
    bool look_up = !has_parent;
    if (has_parent && mounted_drive_paths) {
        std::string wanted = normalize_catalogue_path(root);
        for (const std::string& mount_path : mounted_drive_paths()) {
            // Both sides take the comparison form, so "/Media/USB/" matches a drive mounted at
            // "/media/usb".
            if (normalize_catalogue_path(mount_path) == wanted) {
                look_up = true;
                break;
            }
        }
    }
    RootTotals totals;
    if (!look_up) return totals;
    std::filesystem::path path{std::string(root)};
    totals.total_bytes = platform::volume_total_bytes(path);
    totals.available_bytes = platform::volume_available_bytes(path);
    return totals;
}

util::Result<ScanResult> scan_folder(std::string scan_id, std::string path,
                                     const std::atomic<bool>& cancel,
                                     const ScanEnvironment& environment) {
    // Has to come before stat, which gets a C string and would test only the part before a NUL.
    if (auto checked = check_root_path(path); !checked) return std::move(checked).take_error();
    struct stat root_stat {};
    // stat follows links, so a link to a folder is accepted as a root. Every failure of the call
    // gives the same message.
    if (::stat(path.c_str(), &root_stat) != 0)
        return util::fail(std::string(SELECTED_FOLDER_MISSING));
    if (!S_ISDIR(root_stat.st_mode)) return util::fail(std::string(SELECTED_PATH_NOT_FOLDER));

    const auto now = [&] {
        return environment.now ? environment.now() : std::chrono::steady_clock::now();
    };
    const auto report = [&](const ScanProgress& progress) {
        if (environment.report) environment.report(progress);
    };

    ScanResult result;
    WalkCounters counters;
    // Sent before the timer starts, so a receiver hears of the scan even when it ends within the
    // first interval.
    report(progress_of(scan_id, 0, counters, display_path(path)));
    auto last_report = now();

    WalkOptions options;
    options.keep_name = keep_name;
    // Must be set before the walker is built, since the options are moved into it.
    options.pruned_relative_paths = pruned_below(path, environment.mountinfo_path);
    options.read_ahead_threads = environment.read_ahead_threads;
    DirectoryWalker walker(path, std::move(options));

    while (const WalkItem* item = walker.next()) {
        // Tested once per item, so a cancel takes effect when the current next() returns, and one
        // that comes after the last item no longer stops the scan. Relaxed order is enough because
        // the flag guards no other data.
        if (cancel.load(std::memory_order_relaxed)) {
            report(progress_of(scan_id, result.entries.size(), counters, std::nullopt));
            return util::fail(std::string(SCAN_CANCELLED));
        }
        if (item->kind != WalkItemKind::Entry) {
            // Only the stored messages are capped: 25 failures leave 20 errors and a skipped count
            // of 25.
            if (result.errors.size() < MAX_STORED_SCAN_ERRORS) {
                ScanError error;
                error.path = display_path(item->path);
                if (item->kind == WalkItemKind::NameCollision) {
                    error.message = std::string(NAME_COLLISION_PREFIX) + *error.path;
                } else {
                    error.message = "IO error for operation on " + *error.path + ": " +
                                    util::os_error_text(item->error_number);
                }
                result.errors.push_back(std::move(error));
            }
            ++counters.skipped;
            continue;
        }

        // Below the root the raw name passed this test already, and only a raw name that fails
        // it shows as a skipped name.
        if (item->depth == 0 && is_skipped_name(item->entry->file_name())) continue;

        // The size passes this value once, so the file system is asked at most once. It has to
        // happen before the new entry is added, as reserving moves the list and would leave
        // `entry` dangling.
        if (result.entries.size() == ENTRIES_BEFORE_RESERVING) {
            reserve_for_file_system(result.entries, path);
        }
        // The entry is moved out of the walker's item, so code from here on reads it through
        // `entry` or the list.
        ScanEntry& entry = result.entries.emplace_back(std::move(*item->entry));
        if (entry.is_directory) {
            ++counters.folders;
        } else {
            ++counters.files;
        }
        counters.bytes += entry.size_bytes;

        if (now() - last_report >= SCAN_PROGRESS_INTERVAL) {
            report(progress_of(scan_id, result.entries.size(), counters,
                               std::string(result.entries.back().relative_path())));
            // Taken after the report returns, so time spent in a slow receiver does not shorten
            // the next interval.
            last_report = now();
        }
    }

    // Sent whatever the timer says, so the last counts reported equal those of the result.
    report(progress_of(scan_id, result.entries.size(), counters, std::nullopt));
    RootTotals totals = root_totals(path, environment.mounted_drive_paths);
    result.root_path = display_path(path);
    result.root_total_bytes = totals.total_bytes;
    result.root_available_bytes = totals.available_bytes;
    result.scanned_at = util::rfc3339_now();
    result.skipped_entries = counters.skipped;
    return result;
}

}  // namespace scanner
