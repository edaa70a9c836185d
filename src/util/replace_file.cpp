/*
 * Gives a file new contents by way of a sibling: the bytes go to a freshly named file, which is
 * synced, closed and renamed over the target, and then the folder is synced. The helpers answer
 * plain errno values, 0 for success, and the public function turns a non-zero one into a failed
 * Status. The steps depend on their order, because the rename publishes whatever the sibling holds
 * at that moment.
 */
#include "util/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <string>

#include "util/fnv1a.h"
#include "util/os_error.h"

namespace util {
namespace {

std::string temporary_name(std::string_view prefix) {
    static std::atomic<std::uint64_t> counter{0};
    // One generator per thread needs no lock; the counter is shared by the threads, so it is
    // atomic.
    thread_local std::mt19937_64 random{std::random_device{}()};
    return std::string(prefix) + std::to_string(::getpid()) + "-" + std::to_string(++counter) +
           "-" + util::hex16(random());
}

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // A write may take fewer bytes than it was given, so the loop goes on with the rest.
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// The rename itself is durable only once the folder's entry is on disk. 0 or the error.
int sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

}  // namespace

util::Status replace_file(const std::filesystem::path& path, std::string_view bytes,
                          std::string_view temporary_prefix,
                          const std::function<void()>& before_rename) {
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    auto failed = [](int error) { return util::fail(util::os_error_text(error)); };
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = folder / temporary_name(temporary_prefix);
        // O_EXCL refuses a name already in use instead of opening that file, and only this clash
        // (EEXIST) is worth another name.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return failed(errno);
    }
    if (fd < 0) return failed(EEXIST);
    int error = write_all(fd, bytes);
    // On disk before the rename, so a crash never leaves a complete-looking short file.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && before_rename) before_rename();
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return failed(error);
    }
    if (int synced = sync_folder(folder); synced != 0) return failed(synced);
    return {};
}

}  // namespace util
