// The directory walker of the scan: pre-order, depth first, in the order the file system lists
// each folder; links below the root are items of their own and never entered, a root that is a
// link to a folder is entered, file-system boundaries are crossed. Built on openat, getdents64
// and fstatat relative to the folder's descriptor. Folders are listed, their items read and their
// entries made ahead on helper threads; the items still come out one by one in pre-order.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "scanner/scan_records.h"

namespace scanner {

enum class WalkItemKind {
    Entry,
    IoError,        // a folder that cannot be opened or listed, an entry that cannot be read
    NameCollision,  // a name that displays like an earlier name of the same folder
};

struct WalkItem {
    WalkItemKind kind = WalkItemKind::Entry;
    std::size_t depth = 0;
    std::string_view path;       // full path bytes; valid until the next call of next()
    std::string_view relative;   // path below the root in bytes; empty for the root
    ScanEntry* entry = nullptr;  // Entry: the item's record, the caller's to move from
    int error_number = 0;        // IoError: the system error
};

struct WalkOptions {
    // Applied to every name at depth 1 and more before anything is read about it: a rejected
    // item is dropped, and a rejected folder is never listed. Called from several threads.
    bool (*keep_name)(std::string_view name) = nullptr;
    // Folders below the root (paths relative to it, in bytes) dropped with their contents.
    std::unordered_set<std::string> pruned_relative_paths;
    // Threads that read folders ahead of the walk; 0 reads everything on the calling thread.
    std::size_t read_ahead_threads = 0;
    // Items read ahead and not yet walked past which the threads wait.
    std::size_t read_ahead_items = 64 * 1024;
};

// One less than the processors this process may run on, at most 7.
std::size_t default_read_ahead_threads();

class DirectoryWalker {
  public:
    DirectoryWalker(std::string root, WalkOptions options);
    ~DirectoryWalker();
    DirectoryWalker(const DirectoryWalker&) = delete;
    DirectoryWalker& operator=(const DirectoryWalker&) = delete;

    // The next item, or nullptr when the walk is over.
    const WalkItem* next();

    struct Folder;
    struct ReadAhead;

  private:
    struct Frame {
        Folder* folder = nullptr;
        std::size_t path_length = 0;
        std::size_t position = 0;
    };

    const WalkItem* error_item(WalkItemKind kind, int error_number);
    void pop_frame();

    std::string root_;
    ScanEntry root_entry_;
    std::size_t root_prefix_ = 0;  // bytes of the root and its separator in `path_`
    std::unique_ptr<ReadAhead> read_ahead_;
    std::unique_ptr<Folder> root_folder_;  // owns every folder below it
    std::string path_;
    std::vector<Frame> frames_;
    bool started_ = false;
    Folder* enter_ = nullptr;  // the folder the last item opened, entered on the next call
    WalkItem item_;
};

}  // namespace scanner
