// The directory walker of the scan: pre-order, depth first, in the order the file system lists
// each folder; links below the root are items of their own and never entered, a root that is a
// link to a folder is entered, file-system boundaries are crossed. Built on openat, getdents64
// and fstatat relative to the folder's descriptor.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace scanner {

enum class WalkItemKind {
    Entry,
    IoError,        // a folder that cannot be opened or listed, an entry that cannot be read
    NameCollision,  // a name that displays like an earlier name of the same folder
};

struct WalkItem {
    WalkItemKind kind = WalkItemKind::Entry;
    std::size_t depth = 0;
    std::string_view path;      // full path bytes; valid until the next call of next()
    std::string_view name;      // last component bytes (depth 1 and more)
    std::string_view relative;  // path below the root in bytes; empty for the root
    bool is_directory = false;  // the item itself is a folder (links are not)
    bool has_stat = false;      // `stat` holds the item's own metadata
    struct stat stat {};
    int error_number = 0;  // IoError: the system error
};

struct WalkOptions {
    // Applied to every name at depth 1 and more before anything is read about it: a rejected
    // item is dropped, and a rejected folder is never listed.
    bool (*keep_name)(std::string_view name) = nullptr;
    // Folders below the root (paths relative to it, in bytes) dropped with their contents.
    std::unordered_set<std::string> pruned_relative_paths;
};

class DirectoryWalker {
  public:
    DirectoryWalker(std::string root, WalkOptions options);
    ~DirectoryWalker();
    DirectoryWalker(const DirectoryWalker&) = delete;
    DirectoryWalker& operator=(const DirectoryWalker&) = delete;

    // The next item, or nullptr when the walk is over.
    const WalkItem* next();

  private:
    struct Frame {
        int fd = -1;  // -1 while closed to spare descriptors; reopened by path when needed
        std::size_t path_length = 0;
        std::vector<char> listing;  // packed: d_type byte, name, NUL
        std::size_t position = 0;
        std::unordered_set<std::string> shown_names;  // display names that held invalid UTF-8
    };

    const WalkItem* error_item(WalkItemKind kind, int error_number);
    bool open_folder();
    bool ensure_open(Frame& frame);
    void set_path_length(std::size_t length);

    std::string root_;
    WalkOptions options_;
    std::size_t root_prefix_ = 0;  // bytes of the root and its separator in `path_`
    std::string path_;
    std::vector<Frame> frames_;
    std::size_t first_open_ = 0;  // frames below this index have their descriptor closed
    bool started_ = false;
    bool descend_ = false;  // the last item was a folder to enter
    std::vector<char> buffer_;
    WalkItem item_;
};

}  // namespace scanner
