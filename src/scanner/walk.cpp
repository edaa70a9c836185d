// A folder is read in one go — opened relative to its parent's descriptor, listed with
// getdents64, every kept item stat'ed with fstatat and made into its entry — by whichever thread
// gets to it first: a read-ahead thread, or the walk itself when it needs the folder before
// anyone took it. A read folder puts its subfolders on top of the queue, first one on top, so the
// threads follow the walk's own depth-first order. Items read ahead but not yet walked are
// capped; past the cap the threads wait for the walk. A folder's descriptor stays open only
// until its last subfolder is opened.
#include "scanner/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/machine.h"
#include "scanner/scan.h"
#include "scanner/scan_paths.h"

namespace scanner {
namespace {

constexpr std::size_t LISTING_BUFFER_BYTES = 64 * 1024;
constexpr std::size_t MAX_READ_AHEAD_THREADS = 7;
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

bool has_non_ascii(std::string_view name) {
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

// `name` in the folder at `folder` (relative to the root, "" for the root itself), written over
// `path`, whose room is reused from item to item.
void join_below(std::string& path, std::string_view folder, std::string_view name) {
    path.assign(folder);
    if (!path.empty()) path += '/';
    path.append(name);
}

std::string path_below(std::string_view folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    join_below(path, folder, name);
    return path;
}

struct Descriptor {
    int fd;
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() { ::close(fd); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

struct ListedItem {
    std::uint32_t name_at = 0;  // into Folder::names
    std::uint32_t name_size = 0;
    std::int32_t folder = -1;  // into Folder::folders for a folder to enter
    unsigned char type = DT_UNKNOWN;
    WalkItemKind kind = WalkItemKind::Entry;
    int error_number = 0;
    ScanEntry entry;
};

}  // namespace

struct DirectoryWalker::Folder {
    enum class State { Queued, Reading, Read };

    // The reader's own until the folder is read.
    std::shared_ptr<const Descriptor> parent;  // none for the root
    std::string name;                          // below `parent`, or the root's path
    std::string relative;                      // bytes below the root, kept only for pruning
    std::string shown_relative;                // its display form, "" for the root

    // Guarded by ReadAhead::mutex.
    State state = State::Queued;
    bool taken = false;    // the walk entered it
    bool dropped = false;  // the walk will never enter it
    Folder* queue_prev = nullptr;
    Folder* queue_next = nullptr;
    bool queued = false;

    // Written by the reader; read by the walk once the state is Read.
    int open_error = 0;
    int read_error = 0;
    std::vector<char> names;
    std::vector<ListedItem> items;
    std::vector<std::unique_ptr<Folder>> folders;
};

namespace {

using Folder = DirectoryWalker::Folder;

void read_listing(Folder& folder, const WalkOptions& options, std::vector<char>& buffer) {
    int fd;
    if (folder.parent) {
        fd = ::openat(folder.parent->fd, folder.name.c_str(),
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } else {
        fd = ::open(folder.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    folder.parent.reset();
    if (fd < 0) {
        folder.open_error = errno;
        return;
    }
    auto self = std::make_shared<const Descriptor>(fd);

    if (buffer.empty()) buffer.resize(LISTING_BUFFER_BYTES);
    for (;;) {
        ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            folder.read_error = errno;
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
            at += entry->d_reclen;
            const char* bytes = entry->d_name;
            if (bytes[0] == '.' && (bytes[1] == '\0' || (bytes[1] == '.' && bytes[2] == '\0'))) {
                continue;
            }
            std::string_view name(bytes);
            if (options.keep_name != nullptr && !options.keep_name(name)) continue;
            unsigned char type = entry->d_type;
            if (!options.pruned_relative_paths.empty() && (type == DT_DIR || type == DT_UNKNOWN) &&
                options.pruned_relative_paths.count(path_below(folder.relative, name)) != 0) {
                continue;
            }
            ListedItem& item = folder.items.emplace_back();
            item.name_at = static_cast<std::uint32_t>(folder.names.size());
            item.name_size = static_cast<std::uint32_t>(name.size());
            item.type = type;
            folder.names.insert(folder.names.end(), bytes, bytes + name.size() + 1);
        }
    }

    // Display names that held invalid UTF-8 or U+FFFD: only those can show alike.
    std::unordered_set<std::string> shown_names;
    std::string relative_path;
    for (ListedItem& item : folder.items) {
        const char* bytes = folder.names.data() + item.name_at;
        std::string_view name(bytes, item.name_size);
        ScanEntry& entry = item.entry;
        std::string shown = display_path(name);
        if (has_non_ascii(name) &&
            (!is_valid_utf8(name) || shown.find(REPLACEMENT) != std::string::npos) &&
            !shown_names.insert(shown).second) {
            item.kind = WalkItemKind::NameCollision;
            continue;
        }
        struct stat status {};
        bool has_stat = ::fstatat(fd, bytes, &status, AT_SYMLINK_NOFOLLOW) == 0;
        if (!has_stat && item.type == DT_UNKNOWN) {
            item.kind = WalkItemKind::IoError;
            item.error_number = errno;
            continue;
        }
        bool is_folder = has_stat ? S_ISDIR(status.st_mode) : item.type == DT_DIR;
        join_below(relative_path, folder.shown_relative, shown);
        fill_entry(entry, shown, relative_path, name, is_folder, has_stat ? &status : nullptr);
        if (!is_folder) continue;
        auto child = std::make_unique<Folder>();
        child->parent = self;
        child->name.assign(name);
        if (!options.pruned_relative_paths.empty())
            child->relative = path_below(folder.relative, name);
        child->shown_relative = entry.relative_path();
        item.folder = static_cast<std::int32_t>(folder.folders.size());
        folder.folders.push_back(std::move(child));
    }
}

// A folder that could not be read whole (memory ran out) ends as one that could not be opened.
void read_folder(Folder& folder, const WalkOptions& options, std::vector<char>& buffer) {
    try {
        read_listing(folder, options, buffer);
    } catch (...) {
        folder.parent.reset();
        folder.items.clear();
        folder.folders.clear();
        folder.open_error = ENOMEM;
    }
}

}  // namespace

std::size_t default_read_ahead_threads() {
    return std::min(platform::available_processor_count() - 1, MAX_READ_AHEAD_THREADS);
}

struct DirectoryWalker::ReadAhead {
    const WalkOptions options;
    std::vector<char> buffer;  // the walk's own listing buffer

    std::mutex mutex;  // guards the queue, `held_items`, `stop` and every folder's state fields
    std::condition_variable work;      // a folder queued, room under the cap, or stop
    std::condition_variable was_read;  // a folder read
    Folder* queue_head = nullptr;      // the next folder in walk order
    std::size_t held_items = 0;        // items read but not yet walked
    bool reading_ahead = false;        // threads run: read folders queue their subfolders
    bool walk_waits = false;           // the walk waits in was_read
    bool stop = false;
    std::vector<std::thread> threads;

    explicit ReadAhead(WalkOptions walk_options) : options(std::move(walk_options)) {}

    ~ReadAhead() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        work.notify_all();
        for (std::thread& thread : threads) thread.join();
    }

    // Called once the root is read, when it has subfolders.
    void start_threads(Folder& root) {
        for (std::size_t i = 0; i < options.read_ahead_threads; ++i) {
            try {
                threads.emplace_back([this] { run(); });
            } catch (...) {
                break;  // fewer threads only means the walk reads more folders itself
            }
        }
        if (threads.empty()) return;
        {
            std::lock_guard lock(mutex);
            reading_ahead = true;
            queue_subfolders(root);
        }
        work.notify_all();
    }

    // Queued so that the first subfolder is taken first.
    void queue_subfolders(Folder& folder) {
        for (auto child = folder.folders.rbegin(); child != folder.folders.rend(); ++child) {
            push(**child);
        }
    }

    void wake_readers(std::size_t queued) {
        if (queued > 1) {
            work.notify_all();
        } else if (queued == 1) {
            work.notify_one();
        }
    }

    void unlink(Folder& folder) {
        if (!folder.queued) return;
        if (folder.queue_prev != nullptr) {
            folder.queue_prev->queue_next = folder.queue_next;
        } else {
            queue_head = folder.queue_next;
        }
        if (folder.queue_next != nullptr) folder.queue_next->queue_prev = folder.queue_prev;
        folder.queue_prev = folder.queue_next = nullptr;
        folder.queued = false;
    }

    void push(Folder& folder) {
        folder.queue_prev = nullptr;
        folder.queue_next = queue_head;
        if (queue_head != nullptr) queue_head->queue_prev = &folder;
        queue_head = &folder;
        folder.queued = true;
    }

    // Called with the lock held once `folder` is read; answers how many folders it queued.
    std::size_t finish(Folder& folder) {
        folder.state = Folder::State::Read;
        if (folder.dropped) {
            for (auto& child : folder.folders) child->parent.reset();
            return 0;
        }
        held_items += folder.items.size();
        if (!reading_ahead) return 0;
        queue_subfolders(folder);
        return folder.folders.size();
    }

    // Called with the lock held for a folder the walk will not enter, and all below it.
    void drop(Folder& folder) {
        if (folder.dropped || folder.taken) return;
        folder.dropped = true;
        switch (folder.state) {
            case Folder::State::Queued:
                unlink(folder);
                folder.parent.reset();
                break;
            case Folder::State::Reading:
                break;  // finish() sees the flag
            case Folder::State::Read:
                held_items -= folder.items.size();
                for (auto& child : folder.folders) drop(*child);
                break;
        }
    }

    // Reads a queued folder without holding the lock (held on entry and on return); answers how
    // many folders it queued.
    std::size_t read_queued(Folder& folder, std::unique_lock<std::mutex>& lock,
                            std::vector<char>& listing_buffer) {
        unlink(folder);
        folder.state = Folder::State::Reading;
        lock.unlock();
        read_folder(folder, options, listing_buffer);
        lock.lock();
        return finish(folder);
    }

    void run() {
        std::vector<char> listing_buffer;
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [&] {
                return stop || (queue_head != nullptr && held_items < options.read_ahead_items);
            });
            if (stop) return;
            std::size_t queued = read_queued(*queue_head, lock, listing_buffer);
            if (walk_waits) was_read.notify_all();
            wake_readers(queued);
        }
    }

    // The walk enters `folder`: read it here unless a thread already took it.
    void take(Folder& folder) {
        std::unique_lock lock(mutex);
        folder.taken = true;
        if (folder.state == Folder::State::Queued) {
            std::size_t queued = read_queued(folder, lock, buffer);
            lock.unlock();
            wake_readers(queued);
            return;
        }
        walk_waits = true;
        was_read.wait(lock, [&] { return folder.state == Folder::State::Read; });
        walk_waits = false;
    }

    // True while a thread still reads a dropped folder at or below `folder`'s subfolders.
    static bool reading_below(const Folder& folder) {
        for (const auto& child : folder.folders) {
            if (child->taken) continue;
            if (child->state == Folder::State::Reading || reading_below(*child)) return true;
        }
        return false;
    }

    // The walk is done with `folder`: its items no longer count, unentered subfolders are
    // dropped, and once no thread reads any of them they may be freed.
    void release(Folder& folder) {
        bool room_again;
        {
            std::unique_lock lock(mutex);
            bool full = held_items >= options.read_ahead_items;
            held_items -= folder.items.size();
            for (auto& child : folder.folders) drop(*child);
            if (reading_below(folder)) {
                walk_waits = true;
                was_read.wait(lock, [&] { return !reading_below(folder); });
                walk_waits = false;
            }
            room_again = full && held_items < options.read_ahead_items;
        }
        if (room_again) work.notify_all();
    }
};

DirectoryWalker::DirectoryWalker(std::string root, WalkOptions options)
    : root_(std::move(root)), read_ahead_(std::make_unique<ReadAhead>(std::move(options))) {
    root_prefix_ = root_.size() + (!root_.empty() && root_.back() == '/' ? 0 : 1);
}

DirectoryWalker::~DirectoryWalker() {
    read_ahead_.reset();  // joins the threads before the folders they may be reading go
    frames_.clear();
}

const WalkItem* DirectoryWalker::error_item(WalkItemKind kind, int error_number) {
    item_ = WalkItem{};
    item_.kind = kind;
    item_.depth = frames_.size();
    item_.path = path_;
    item_.error_number = error_number;
    return &item_;
}

void DirectoryWalker::pop_frame() {
    Folder& folder = *frames_.back().folder;
    read_ahead_->release(folder);
    frames_.pop_back();
    // Subfolders were all entered or dropped: what is left of them can go now.
    if (frames_.empty()) {
        root_folder_.reset();
    } else {
        std::vector<std::unique_ptr<Folder>>().swap(folder.folders);
        std::vector<ListedItem>().swap(folder.items);
        std::vector<char>().swap(folder.names);
    }
}

const WalkItem* DirectoryWalker::next() {
    if (!started_) {
        started_ = true;
        path_ = root_;
        struct stat status {};
        struct stat followed {};
        bool has_stat = ::fstatat(AT_FDCWD, root_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
        bool enter = ::stat(root_.c_str(), &followed) == 0 && S_ISDIR(followed.st_mode);
        root_entry_ = root_entry(root_, has_stat ? S_ISDIR(status.st_mode) : enter,
                                 has_stat ? &status : nullptr);
        item_ = WalkItem{};
        item_.path = path_;
        item_.entry = &root_entry_;
        if (enter) {
            root_folder_ = std::make_unique<Folder>();
            root_folder_->name = root_;
            enter_ = root_folder_.get();
        }
        return &item_;
    }
    if (enter_ != nullptr) {
        Folder& folder = *enter_;
        enter_ = nullptr;
        std::size_t before = frames_.size();
        read_ahead_->take(folder);
        if (before == 0 && !folder.folders.empty()) read_ahead_->start_threads(folder);
        if (folder.open_error != 0) {
            const WalkItem* error = error_item(WalkItemKind::IoError, folder.open_error);
            item_.depth = before;
            return error;
        }
        Frame& frame = frames_.emplace_back();
        frame.folder = &folder;
        frame.path_length = path_.size();
        if (folder.read_error != 0) {
            const WalkItem* error = error_item(WalkItemKind::IoError, folder.read_error);
            item_.depth = before;
            return error;
        }
    }
    while (!frames_.empty()) {
        Frame& top = frames_.back();
        Folder& folder = *top.folder;
        if (top.position >= folder.items.size()) {
            pop_frame();
            continue;
        }
        ListedItem& listed = folder.items[top.position++];
        path_.resize(top.path_length);
        if (path_.empty() || path_.back() != '/') path_ += '/';
        path_.append(folder.names.data() + listed.name_at, listed.name_size);

        if (listed.kind != WalkItemKind::Entry) return error_item(listed.kind, listed.error_number);
        item_ = WalkItem{};
        item_.depth = frames_.size();
        item_.path = path_;
        item_.relative = std::string_view(path_).substr(root_prefix_);
        item_.entry = &listed.entry;
        if (listed.folder >= 0) enter_ = folder.folders[listed.folder].get();
        return &item_;
    }
    return nullptr;
}

}  // namespace scanner
