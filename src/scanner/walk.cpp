// Each folder's listing is read in full when the folder is entered (getdents64), then its items
// are taken one by one, each with one fstatat relative to the folder's descriptor. Descriptors of
// the deepest folders stay open; past MAX_OPEN_FOLDERS the shallowest is closed and reopened by
// path when the walk comes back to it.
#include "scanner/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "scanner/scan_paths.h"

namespace scanner {
namespace {

constexpr std::size_t MAX_OPEN_FOLDERS = 64;
constexpr std::size_t LISTING_BUFFER_BYTES = 64 * 1024;
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

bool has_non_ascii(std::string_view name) {
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

}  // namespace

DirectoryWalker::DirectoryWalker(std::string root, WalkOptions options)
    : root_(std::move(root)), options_(std::move(options)) {
    root_prefix_ = root_.size() + (!root_.empty() && root_.back() == '/' ? 0 : 1);
}

DirectoryWalker::~DirectoryWalker() {
    for (Frame& frame : frames_) {
        if (frame.fd >= 0) ::close(frame.fd);
    }
}

void DirectoryWalker::set_path_length(std::size_t length) {
    path_.resize(length);
}

const WalkItem* DirectoryWalker::error_item(WalkItemKind kind, int error_number) {
    item_ = WalkItem{};
    item_.kind = kind;
    item_.depth = frames_.size();
    item_.path = path_;
    item_.error_number = error_number;
    return &item_;
}

bool DirectoryWalker::ensure_open(Frame& frame) {
    if (frame.fd >= 0) return true;
    std::string path = path_.substr(0, frame.path_length);
    // Only the root may be entered through a link.
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (&frame == &frames_.front() ? 0 : O_NOFOLLOW);
    frame.fd = ::open(path.c_str(), flags);
    if (frame.fd < 0) return false;
    first_open_ = static_cast<std::size_t>(&frame - frames_.data());
    return true;
}

// Opens the folder that `path_` names and reads its listing; false when that failed (errno set).
bool DirectoryWalker::open_folder() {
    int fd;
    if (frames_.empty()) {
        fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
        const Frame& parent = frames_.back();
        std::size_t name_at = parent.path_length + (path_[parent.path_length - 1] == '/' ? 0 : 1);
        fd = ::openat(parent.fd, path_.c_str() + name_at,
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return false;

    Frame frame;
    frame.fd = fd;
    frame.path_length = path_.size();
    if (buffer_.empty()) buffer_.resize(LISTING_BUFFER_BYTES);
    int read_error = 0;
    for (;;) {
        ssize_t n = ::getdents64(fd, buffer_.data(), buffer_.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            read_error = errno;
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer_.data() + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
                continue;
            }
            frame.listing.push_back(static_cast<char>(entry->d_type));
            frame.listing.insert(frame.listing.end(), name, name + std::strlen(name) + 1);
        }
    }
    frames_.push_back(std::move(frame));
    if (frames_.size() - first_open_ > MAX_OPEN_FOLDERS) {
        ::close(frames_[first_open_].fd);
        frames_[first_open_].fd = -1;
        ++first_open_;
    }
    if (read_error != 0) {
        errno = read_error;
        return false;
    }
    return true;
}

const WalkItem* DirectoryWalker::next() {
    if (!started_) {
        started_ = true;
        path_ = root_;
        item_ = WalkItem{};
        item_.path = path_;
        item_.name = path_;
        struct stat followed {};
        item_.has_stat = ::fstatat(AT_FDCWD, root_.c_str(), &item_.stat, AT_SYMLINK_NOFOLLOW) == 0;
        bool enter = ::stat(root_.c_str(), &followed) == 0 && S_ISDIR(followed.st_mode);
        item_.is_directory = item_.has_stat ? S_ISDIR(item_.stat.st_mode) : enter;
        descend_ = enter;
        return &item_;
    }
    if (descend_) {
        descend_ = false;
        std::size_t before = frames_.size();
        if (!open_folder()) {
            int error_number = errno;
            const WalkItem* error = error_item(WalkItemKind::IoError, error_number);
            item_.depth = before;
            return error;
        }
    }
    while (!frames_.empty()) {
        Frame& top = frames_.back();
        if (top.position >= top.listing.size()) {
            if (top.fd >= 0) ::close(top.fd);
            frames_.pop_back();
            if (first_open_ > frames_.size()) first_open_ = frames_.size();
            continue;
        }
        unsigned char type = static_cast<unsigned char>(top.listing[top.position]);
        const char* name_bytes = top.listing.data() + top.position + 1;
        std::string_view name(name_bytes);
        top.position += name.size() + 2;

        if (options_.keep_name != nullptr && !options_.keep_name(name)) continue;

        set_path_length(top.path_length);
        if (path_.empty() || path_.back() != '/') path_ += '/';
        std::size_t name_at = path_.size();
        path_.append(name);
        std::string_view relative = std::string_view(path_).substr(root_prefix_);

        if (!options_.pruned_relative_paths.empty() && (type == DT_DIR || type == DT_UNKNOWN) &&
            options_.pruned_relative_paths.count(std::string(relative)) != 0) {
            continue;
        }
        if (has_non_ascii(name)) {
            std::string shown = display_path(name);
            if ((!is_valid_utf8(name) || shown.find(REPLACEMENT) != std::string::npos) &&
                !top.shown_names.insert(std::move(shown)).second) {
                return error_item(WalkItemKind::NameCollision, 0);
            }
        }
        if (!ensure_open(top)) {
            int error_number = errno;
            top.position = top.listing.size();
            set_path_length(top.path_length);
            return error_item(WalkItemKind::IoError, error_number);
        }

        item_ = WalkItem{};
        item_.depth = frames_.size();
        item_.path = path_;
        item_.name = std::string_view(path_).substr(name_at);
        item_.relative = std::string_view(path_).substr(root_prefix_);
        item_.has_stat = ::fstatat(top.fd, name_bytes, &item_.stat, AT_SYMLINK_NOFOLLOW) == 0;
        if (item_.has_stat) {
            item_.is_directory = S_ISDIR(item_.stat.st_mode);
        } else if (type == DT_UNKNOWN) {
            return error_item(WalkItemKind::IoError, errno);
        } else {
            item_.is_directory = type == DT_DIR;
        }
        descend_ = item_.is_directory;
        return &item_;
    }
    return nullptr;
}

}  // namespace scanner
