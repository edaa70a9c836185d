// The thread waits in one poll() on three descriptors: inotify, the mount table (the kernel
// raises POLLPRI after each mount-table change; the file must be read again to re-arm) and an
// eventfd that the destructor writes to stop it. There is no timer.
#include "platform/mount_monitor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/volumes.h"

namespace platform {
namespace {

constexpr std::uint32_t FOLDER_EVENTS = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_ATTRIB | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF |
                                        IN_ONLYDIR;
constexpr std::uint32_t ANCESTOR_EVENTS =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string read_whole(int fd) {
    std::string text;
    if (lseek(fd, 0, SEEK_SET) < 0) return text;
    char buffer[8192];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return text;
}

class InotifyMountMonitor final : public MountMonitor {
  public:
    InotifyMountMonitor(std::filesystem::path folder, std::function<void()> on_change, int inotify,
                        int stop, int table)
        : folder_(std::move(folder)),
          on_change_(std::move(on_change)),
          inotify_(inotify),
          stop_(stop),
          table_(table) {}

    ~InotifyMountMonitor() override {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(stop_, &one, sizeof one);
        if (thread_.joinable()) thread_.join();
        close(inotify_);
        close(stop_);
        if (table_ >= 0) close(table_);
    }

    void start() {
        arm_folder_watch();
        if (table_ >= 0) known_mounts_ = current_mounts();
        thread_ = std::thread([this] { run(); });
    }

  private:
    std::vector<std::string> current_mounts() {
        std::error_code error;
        std::filesystem::path canonical = std::filesystem::weakly_canonical(folder_, error);
        return mounts_in_volumes_folder(read_whole(table_), error ? folder_ : canonical);
    }

    // Watches the folder when it exists, else its nearest existing ancestor. Answers whether
    // the folder watch was newly added.
    bool arm_folder_watch() {
        if (folder_watch_ >= 0) return false;
        // Each round re-checks: the folder or a nearer ancestor may appear before a watch is set.
        for (int round = 0; round < 64; ++round) {
            int watch = inotify_add_watch(inotify_, folder_.c_str(), FOLDER_EVENTS);
            if (watch >= 0) {
                folder_watch_ = watch;
                drop_ancestor_watch();
                return true;
            }
            std::filesystem::path ancestor = folder_.parent_path();
            std::error_code error;
            while (ancestor.has_relative_path() &&
                   !std::filesystem::is_directory(ancestor, error)) {
                ancestor = ancestor.parent_path();
            }
            if (ancestor.empty()) ancestor = ".";
            if (ancestor_watch_ >= 0 && ancestor == ancestor_) return false;
            drop_ancestor_watch();
            ancestor_watch_ = inotify_add_watch(inotify_, ancestor.c_str(), ANCESTOR_EVENTS);
            ancestor_ = ancestor;
            // The ancestor may have gone between the check and the watch: look again, or
            // nothing would be watched at all.
            if (ancestor_watch_ < 0) continue;
        }
        return false;
    }

    void drop_ancestor_watch() {
        if (ancestor_watch_ >= 0) inotify_rm_watch(inotify_, ancestor_watch_);
        ancestor_watch_ = -1;
    }

    void read_inotify() {
        alignas(inotify_event) char buffer[8192];
        bool folder_changed = false;
        bool rearm = false;
        for (;;) {
            ssize_t n = read(inotify_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (char* p = buffer; p < buffer + n;) {
                const inotify_event* event = reinterpret_cast<const inotify_event*>(p);
                p += sizeof(inotify_event) + event->len;
                if (event->mask & IN_Q_OVERFLOW) {
                    folder_changed = true;  // events were lost: count it as a change
                } else if (event->wd == folder_watch_ && folder_watch_ >= 0) {
                    folder_changed = true;
                    if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                        // A moved folder would still be followed by its old watch: drop it.
                        if (!(event->mask & IN_IGNORED)) inotify_rm_watch(inotify_, folder_watch_);
                        folder_watch_ = -1;
                        rearm = true;
                    }
                } else if (event->wd == ancestor_watch_ && ancestor_watch_ >= 0) {
                    if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                        if (!(event->mask & IN_IGNORED))
                            inotify_rm_watch(inotify_, ancestor_watch_);
                        ancestor_watch_ = -1;
                    }
                    rearm = true;
                }
            }
        }
        if (rearm && arm_folder_watch()) folder_changed = true;
        if (folder_changed) on_change_();
    }

    void run() {
        for (;;) {
            pollfd fds[3] = {{stop_, POLLIN, 0}, {inotify_, POLLIN, 0}, {table_, POLLPRI, 0}};
            if (poll(fds, table_ >= 0 ? 3 : 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents) return;
            if (fds[1].revents & POLLIN) read_inotify();
            if (table_ >= 0 && (fds[2].revents & (POLLPRI | POLLERR))) {
                std::vector<std::string> mounts = current_mounts();
                if (mounts != known_mounts_) {
                    known_mounts_ = std::move(mounts);
                    // The first mount may have made the folder: watch it from now on.
                    arm_folder_watch();
                    on_change_();
                }
            }
        }
    }

    std::filesystem::path folder_;
    std::function<void()> on_change_;
    int inotify_;
    int stop_;
    int table_;
    int folder_watch_ = -1;
    int ancestor_watch_ = -1;
    std::filesystem::path ancestor_;
    std::vector<std::string> known_mounts_;
    std::thread thread_;
};

}  // namespace

std::vector<std::string> mounts_in_volumes_folder(std::string_view mount_table,
                                                  const std::filesystem::path& volumes_folder) {
    std::vector<std::string> mounts;
    std::filesystem::path folder = volumes_folder.lexically_normal();
    if (!folder.filename().empty() || folder == folder.root_path()) {
        // already without a trailing separator
    } else {
        folder = folder.parent_path();
    }
    for (const MountRecord& record : parse_mount_table(mount_table)) {
        const std::filesystem::path& point = record.mount_point;
        if (point != folder && point.parent_path() != folder) continue;
        mounts.push_back(point.string() + '\0' + std::to_string(record.major) + ':' +
                         std::to_string(record.minor) + '\0' + record.source);
    }
    std::sort(mounts.begin(), mounts.end());
    return mounts;
}

std::unique_ptr<MountMonitor> start_mount_monitor(std::filesystem::path volumes_folder,
                                                  std::function<void()> on_change) {
    int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify < 0) return nullptr;
    int stop = eventfd(0, EFD_CLOEXEC);
    if (stop < 0) {
        close(inotify);
        return nullptr;
    }
    // Without the mount table only the folder watch remains; that is still worth having.
    int table = open(MOUNT_TABLE_PATH, O_RDONLY | O_CLOEXEC);
    auto monitor = std::make_unique<InotifyMountMonitor>(
        std::move(volumes_folder), std::move(on_change), inotify, stop, table);
    try {
        monitor->start();
    } catch (...) {
        return nullptr;
    }
    return monitor;
}

}  // namespace platform
