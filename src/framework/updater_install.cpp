// Putting a verified release in place: the installation folder's rules, unpacking with
// libarchive into the staging folder, and the renames over the old executables.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "framework/updater.h"
#include "util/os_error.h"

namespace framework::updater {

namespace {

util::Error install_failure(std::string reason) {
    return util::fail(std::string(INSTALL_FAILED) + reason);
}

bool is_known_file(std::string_view name) {
    for (auto known : INSTALLED_FILES) {
        if (name == known) return true;
    }
    return false;
}

// The two prefixes let the new file and the link to the old one share the staging folder under the
// same executable's name.
std::string staged_name(std::string_view name) {
    return "new-" + std::string(name);
}

std::string kept_name(std::string_view name) {
    return "old-" + std::string(name);
}

// write may take only part of the data, so the loop moves on by what was taken, and it repeats a
// call that a signal interrupted.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

// A rename is sure to survive a power loss only once its folder is synced. This is best effort: a
// failure is not reported, as the files are already in place by then.
void sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Frees the handle on each of the early returns in unpack.
struct ArchiveReader {
    archive* handle = archive_read_new();
    ~ArchiveReader() { archive_read_free(handle); }
};

std::string archive_error(archive* handle) {
    const char* text = archive_error_string(handle);
    return text != nullptr ? text : "the archive cannot be read";
}

// One member's bytes into a new file of the staging folder, synced, mode 0755.
util::Status stage_member(archive* handle, const std::filesystem::path& path, std::uint64_t cap,
                          std::uint64_t& budget) {
    // O_EXCL makes an existing name an error, a symbolic link included, so the bytes go only into
    // a file created here.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0)
        return install_failure("could not write " + path.string() + ": " +
                               util::os_error_text(errno));
    // Callers build the reason, with its errno text, before this runs, so the close cannot change
    // the error that is reported.
    auto fail_with = [&](std::string reason) {
        ::close(fd);
        return install_failure(std::move(reason));
    };
    char buffer[64 << 10];
    for (;;) {
        la_ssize_t got = archive_read_data(handle, buffer, sizeof buffer);
        if (got < 0) return fail_with(archive_error(handle));
        if (got == 0) break;
        // The budget is shared by all members through the reference, so the cap bounds their sum:
        // with 512 MiB, a first member of 300 MiB leaves 212 MiB for the second. The test comes
        // before the write, so nothing past the cap reaches the disk.
        if (static_cast<std::uint64_t>(got) > budget) {
            return fail_with("the archive unpacks to more than " + std::to_string(cap >> 20) +
                             " MiB");
        }
        budget -= static_cast<std::uint64_t>(got);
        if (!write_all(fd, buffer, static_cast<std::size_t>(got))) {
            return fail_with("could not write " + path.string() + ": " +
                             util::os_error_text(errno));
        }
    }
    // fchmod sets the exact mode whatever the umask. The sync comes before the later rename, so
    // that after a crash the executable's name does not point at contents that were never written
    // out.
    if (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) {
        return fail_with("could not write " + path.string() + ": " + util::os_error_text(errno));
    }
    ::close(fd);
    return {};
}

util::Result<std::set<std::string>> unpack(const std::filesystem::path& archive_path,
                                           const std::filesystem::path& staging,
                                           std::uint64_t cap) {
    ArchiveReader reader;
    archive_read_support_format_tar(reader.handle);
    archive_read_support_filter_gzip(reader.handle);
    if (archive_read_open_filename(reader.handle, archive_path.c_str(), 64 << 10) != ARCHIVE_OK) {
        return install_failure(archive_error(reader.handle));
    }
    std::set<std::string> members;
    std::uint64_t budget = cap;
    archive_entry* entry = nullptr;
    for (;;) {
        int status = archive_read_next_header(reader.handle, &entry);
        if (status == ARCHIVE_EOF) break;
        // Warnings from libarchive count as failures too; only a fully clean header is accepted.
        if (status != ARCHIVE_OK) return install_failure(archive_error(reader.handle));
        const char* raw = archive_entry_pathname(entry);
        // Names are compared whole, so "./vorlan_scanner" is refused just like an unknown one, and
        // a missing name becomes an empty string, which is not a known file.
        std::string name = raw != nullptr ? raw : "";
        // Only the known executables, each once, as plain files: never a link, a folder or a
        // path that could land anywhere else.
        if (!is_known_file(name) || archive_entry_filetype(entry) != AE_IFREG ||
            archive_entry_hardlink(entry) != nullptr || members.count(name) != 0) {
            return install_failure("archive member " + name + " is not allowed");
        }
        if (auto staged = stage_member(reader.handle, staging / staged_name(name), cap, budget);
            !staged.ok()) {
            return std::move(staged).take_error();
        }
        members.insert(name);
    }
    // The other executable may be absent, and install_archive then leaves its installed file
    // alone.
    if (members.count(std::string(REQUIRED_FILE)) == 0) {
        return install_failure("the archive holds no " + std::string(REQUIRED_FILE));
    }
    return members;
}

}  // namespace

std::optional<std::string> installation_folder_refusal(const std::filesystem::path& folder) {
    std::error_code error;
    // Links are resolved first, so a folder that is a link into /usr is judged by where it leads.
    // If that fails, the path is judged as given.
    auto resolved = std::filesystem::weakly_canonical(folder, error);
    if (error) resolved = folder;
    // The relative path starts with ".." when the folder lies outside the root: /opt/x against
    // /usr gives ../opt/x, while /usr/lib/x gives lib/x. It is empty when no relative path exists.
    auto under = [&resolved](std::string_view root) {
        auto relative = resolved.lexically_relative(root);
        return !relative.empty() && *relative.begin() != "..";
    };
    // Such a folder belongs to the package manager, even where root may write to it.
    if (under("/usr") && !under("/usr/local")) {
        return folder.string() + " is managed by the system";
    }
    if (::access(resolved.c_str(), W_OK | X_OK) != 0) return folder.string() + " is not writable";
    return std::nullopt;
}

// `staging` must already exist on the same file system as `folder`, because neither hard links nor
// renames cross file systems.
util::Status install_archive(const std::filesystem::path& archive_path,
                             const std::filesystem::path& staging,
                             const std::filesystem::path& folder, std::uint64_t cap,
                             const RenameFunction& rename_file) {
    auto members = unpack(archive_path, staging, cap);
    if (!members.ok()) return std::move(members).take_error();
    auto rename_one = [&rename_file](const std::filesystem::path& from,
                                     const std::filesystem::path& to) {
        return rename_file ? rename_file(from.c_str(), to.c_str())
                           : std::rename(from.c_str(), to.c_str());
    };

    // An empty `kept` means that nothing stood at the target before, so undoing the step deletes
    // the new file instead of restoring an old one.
    struct Replaced {
        std::filesystem::path target;
        std::optional<std::filesystem::path> kept;
    };
    std::vector<Replaced> replaced;
    auto put_back = [&] {
        // Undone newest first, with std::rename even when the caller supplied its own function.
        // Errors are ignored, so the caller reports the failure that led here.
        for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) {
            if (it->kept) {
                (void)std::rename(it->kept->c_str(), it->target.c_str());
            } else {
                (void)::unlink(it->target.c_str());
            }
        }
        sync_folder(folder);
    };
    for (auto name : INSTALLED_FILES) {
        if (members->count(std::string(name)) == 0) continue;
        auto target = folder / name;
        std::optional<std::filesystem::path> kept;
        struct stat info {};
        if (::lstat(target.c_str(), &info) == 0) {
            kept = staging / kept_name(name);
            // A link, not a move: the old executable keeps its name until the rename replaces it
            // in one step, so the name is not missing in between.
            if (::link(target.c_str(), kept->c_str()) != 0) {
                // Saved first, because the calls inside put_back overwrite errno.
                int error = errno;
                put_back();
                return install_failure("could not keep " + target.string() + ": " +
                                       util::os_error_text(error));
            }
        }
        if (rename_one(staging / staged_name(name), target) != 0) {
            int error = errno;
            put_back();
            return install_failure("could not replace " + target.string() + ": " +
                                   util::os_error_text(error));
        }
        // Recorded only after the rename succeeded. If vorlan_scanner fails, the list holds at
        // most tolvane-quicklook, and put_back touches nothing else.
        replaced.push_back({target, kept});
    }
    sync_folder(folder);
    return {};
}

}  // namespace framework::updater
