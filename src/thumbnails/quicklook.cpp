// One Quick Look run: scratch folder, helper child polled against its time-out, the first regular
// file it wrote. The scratch folder is removed on every path once the child has ended, not only
// after an error status, a kill or a successful read.
#include "thumbnails/quicklook.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/child_process.h"
#include "platform/image_io.h"
#include "scanner/scan_paths.h"
#include "thumbnails/image_encoding.h"
#include "util/fnv1a.h"
#include "util/os_error.h"

namespace thumbnails {

// Shared by all runs of the process, so two runs for the same file at the same time get different
// folders. Relaxed order is enough, since only the number has to be unique and no other data hangs
// on it.
std::atomic<std::uint64_t> QUICKLOOK_TEMP_COUNTER{0};

namespace {

// Used only when the helper's image is encoded again, not when its bytes are passed through.
constexpr std::uint8_t QUICKLOOK_QUALITY = 78;

bool is_private_folder(const struct stat& info) {
    // The mask keeps the set-id and sticky bits as well, so mode 01700 is refused just like 0750.
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 07777) == 0700;
}

// Makes `folder` (mode 0700) unless it exists, then requires a real folder of this user, 0700.
util::Status ensure_private_folder(const std::filesystem::path& folder) {
    auto failure = [&folder](const std::string& reason) {
        return util::fail(std::string(QUICKLOOK_CREATE_FAILED) + folder.string() + ": " + reason);
    };
    if (::mkdir(folder.c_str(), 0700) == 0) {
        // The process mask may have taken bits away; the owner needs all three.
        if (::chmod(folder.c_str(), 0700) != 0) return failure(util::os_error_text(errno));
    } else if (errno != EEXIST) {
        // Only an existing name goes on to the check below; any other mkdir error ends here.
        return failure(util::os_error_text(errno));
    }
    struct stat info {};
    // lstat does not follow links, so a symbolic link under this name fails the folder test even
    // when it points to a private folder. This check also runs on a folder just made.
    if (::lstat(folder.c_str(), &info) != 0) return failure(util::os_error_text(errno));
    if (!is_private_folder(info)) {
        return failure("not a folder of this user with mode 0700");
    }
    return {};
}

void remove_quietly(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

std::string error_text(const std::error_code& error) {
    return util::os_error_text(error.value());
}

}  // namespace

std::filesystem::path quicklook_helper_path() {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // When the link cannot be read, the parent is empty and the result is the bare helper name.
    return executable.parent_path() / QUICKLOOK_HELPER_NAME;
}

util::Result<std::filesystem::path> quicklook_scratch_parent() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative value is ignored, as it would depend on the working folder.
    if (runtime != nullptr && runtime[0] == '/') {
        struct stat info {};
        // The runtime folder must be private itself; if not, the temporary folder below is used.
        // Once it has passed, a failure to make the subfolder is answered as an error and not by
        // falling back.
        if (::lstat(runtime, &info) == 0 && is_private_folder(info)) {
            std::filesystem::path parent = std::filesystem::path(runtime) / "tolvane";
            auto made = ensure_private_folder(parent);
            if (!made) return std::move(made).take_error();
            return parent;
        }
    }
    const char* temporary = std::getenv("TMPDIR");
    std::filesystem::path base = temporary != nullptr && temporary[0] != '\0' ? temporary : "/tmp";
    // The user id keeps users who share one temporary folder apart, as in "tolvane-1000" for user
    // 1000.
    std::filesystem::path parent = base / ("tolvane-" + std::to_string(::getuid()));
    auto made = ensure_private_folder(parent);
    if (!made) return std::move(made).take_error();
    return parent;
}

std::string quicklook_scratch_folder_name(std::uint64_t process_id, std::uint64_t counter,
                                          const std::filesystem::path& path) {
    std::string text = scanner::display_path(path.native());
    // Prefix, process id and "-" must stay in front in this order, since the clean-up of leftovers
    // reads the writer's id from there. Process 4321 with counter 7 gives the prefix, then
    // "4321-7-" and the hash of the path.
    return std::string(QUICKLOOK_FOLDER_PREFIX) + std::to_string(process_id) + "-" +
           std::to_string(counter) + "-" + util::hex16(util::fnv1a_64(text));
}

util::Result<EncodedThumbnail> quicklook_thumbnail_for_path_with_timeout(
    const std::filesystem::path& path, std::uint64_t timeout_seconds, std::uint32_t max_pixel_size,
    bool pass_through, const std::filesystem::path& helper) {
    std::uint64_t counter = QUICKLOOK_TEMP_COUNTER.fetch_add(1, std::memory_order_relaxed);
    auto parent = quicklook_scratch_parent();
    if (!parent) return std::move(parent).take_error();
    std::filesystem::path folder =
        *parent /
        quicklook_scratch_folder_name(static_cast<std::uint64_t>(::getpid()), counter, path);

    std::error_code error;
    // The link itself is examined, so even a dangling one counts as present. An ended process with
    // the same id can have left this name behind, and its old files must not be taken for this
    // run's result.
    if (std::filesystem::symlink_status(folder, error).type() !=
        std::filesystem::file_type::not_found) {
        std::filesystem::remove_all(folder, error);
        if (error) {
            return util::fail("Could not clear Quick Look thumbnail folder " + folder.string() +
                              ": " + error_text(error));
        }
    }
    std::filesystem::create_directories(folder, error);
    if (error) {
        return util::fail(std::string(QUICKLOOK_CREATE_FAILED) + folder.string() + ": " +
                          error_text(error));
    }
    struct FolderRemoval {
        const std::filesystem::path& folder;
        // Runs on every return below. It holds a reference, so `folder` must be declared before it
        // and outlive it; the answer's bytes are already in memory by then.
        ~FolderRemoval() { remove_quietly(folder); }
    } removal{folder};

    // An absolute file path cannot be read as an option.
    std::filesystem::path file = std::filesystem::absolute(path, error);
    // Without an absolute form the path is used as the caller gave it.
    if (error) file = path;
    platform::ChildOptions options;
    options.arguments = {helper.string(), "-t",         "-s", std::to_string(max_pixel_size), "-o",
                         folder.string(), file.string()};
    auto child = platform::start_child(options);
    if (!child) return util::fail("Could not run Quick Look thumbnail generator: " + child.error());
    auto outcome = platform::wait_child(std::move(*child), timeout_seconds);
    if (!outcome) {
        return util::fail("Could not poll Quick Look thumbnail generator: " + outcome.error());
    }
    // Tested before the exit status, so a run that was cut short answers its time-out and not how
    // the child ended.
    if (outcome->timed_out) {
        return util::fail("Quick Look thumbnail generator timed out after " +
                          std::to_string(timeout_seconds) + "s");
    }
    if (!outcome->exit.success()) {
        return util::fail("Quick Look thumbnail generator exited with status " +
                          platform::exit_status_text(outcome->exit));
    }

    std::filesystem::directory_iterator listing(folder, error);
    if (error)
        return util::fail("Could not inspect Quick Look thumbnail folder: " + error_text(error));
    std::optional<std::filesystem::path> produced;
    for (auto it = listing; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        std::error_code type_error;
        // The listing has no fixed order, so if the helper wrote several files, whichever is
        // listed first is taken. Entries that are not regular files or cannot be examined are
        // passed over.
        if (it->is_regular_file(type_error) && !type_error) {
            produced = it->path();
            break;
        }
    }
    // An exit with success does not prove that a file was written, so an empty folder is an error
    // of its own.
    if (!produced) return util::fail(std::string(QUICKLOOK_NO_FILE));
    auto bytes = platform::read_image_file(*produced);
    if (!bytes) {
        return util::fail("Could not read Quick Look thumbnail " + produced->string() + ": " +
                          bytes.error());
    }
    // The bytes stay as the helper wrote them and the type is judged from their content, not from
    // the file name. The size limit has then reached only the helper.
    if (pass_through) {
        std::string content_type = image_content_type_for_bytes(*bytes);
        return EncodedThumbnail{std::move(content_type), std::move(*bytes), std::nullopt};
    }
    auto image = platform::decode_image_bytes(*bytes);
    if (!image) return util::fail("Could not decode Quick Look thumbnail: " + image.error());
    // The size limit is handed on again here, so the encoder gets it as well as the helper.
    return encode_thumbnail_image_with_quality(std::move(*image), max_pixel_size,
                                               QUICKLOOK_QUALITY);
}

}  // namespace thumbnails
