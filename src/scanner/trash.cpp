// The item is the joined path itself, never its link target: a link is moved as the link, so a
// link never sends the copy it points to (perhaps the one the user keeps) to the Trash.
// Containment is tested on the canonical parent joined with the item's own name, which is also
// the originalPath of the audit line. Every line stands for an item that did reach the Trash.
#include "scanner/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/trash.h"
#include "platform/volumes.h"
#include "scanner/file_ops.h"
#include "scanner/relative_path.h"
#include "scanner/scan_paths.h"
#include "util/json_text.h"
#include "util/os_error.h"
#include "util/rfc3339.h"

namespace scanner {
namespace {

// Moves listed items below a root folder to the Trash and appends one JSON line per moved item to
// an audit log. The root is checked and the log opened once, before the loop; each item then
// passes its path checks, the move and the log append, in that order. A bad root fails the whole
// call, while a log that can't be opened or a problem with one item becomes a failed result for
// the items concerned. The JSON writers serve both the reply and the log lines.
std::string shown(const std::filesystem::path& path) {
    return display_path(path.native());
}

// Owns the descriptor and closes it when destroyed, so an object must not be copied: both copies
// would close the same one. Appending needs a successful open first.
class AuditLog {
  public:
    ~AuditLog() {
        if (fd_ >= 0) close(fd_);
    }

    // Takes the folder as a result, so a failed lookup comes out as an ordinary open error.
    util::Status open_in(const util::Result<std::filesystem::path>& app_data_dir) {
        if (!app_data_dir) {
            return util::fail("Could not locate app data folder: " + app_data_dir.error());
        }
        // Kept as a member because the append errors name the path too.
        path_ = *app_data_dir / std::string(TRASH_AUDIT_LOG_NAME);
        std::filesystem::path folder = path_.parent_path();
        std::error_code error;
        // A folder that already exists is no error here.
        std::filesystem::create_directories(folder, error);
        if (error) {
            return util::fail("Could not create duplicate cleanup audit folder " + shown(folder) +
                              ": " + util::os_error_text(error.value()));
        }
        // O_APPEND puts each write at the current end of the file, also when another process has
        // added lines meanwhile. Existing content is kept, and the umask narrows the 0666 of a new
        // file.
        fd_ = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            return util::fail("Could not open duplicate cleanup audit log " + shown(path_) + ": " +
                              util::os_error_text(errno));
        }
        return {};
    }

    // One write per line, so concurrent appenders never interleave inside a line.
    util::Status append(const TrashAuditEntry& entry) {
        std::string line;
        write_json(line, entry);
        line += '\n';
        std::size_t written = 0;
        // A write may take only part of the line. If 50 of 120 bytes were taken, the next round
        // starts at offset 50 with 70 left.
        while (written < line.size()) {
            ssize_t n = write(fd_, line.data() + written, line.size() - written);
            // A signal came before anything was written, so the same bytes are tried again.
            if (n < 0 && errno == EINTR) continue;
            // A write of zero bytes sets no errno and would keep the loop going forever, so it
            // ends as EIO.
            if (n <= 0) {
                return util::fail("Could not write duplicate cleanup audit log " + shown(path_) +
                                  ": " + util::os_error_text(n < 0 ? errno : EIO));
            }
            written += static_cast<std::size_t>(n);
        }
        return {};
    }

  private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// Follows links, so a root given as a link to a folder is accepted; any stat failure counts as no
// folder.
bool is_folder(const std::filesystem::path& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A regular file, a folder or a link (to anything or nothing), not following a final link.
bool is_movable(const std::filesystem::path& path) {
    struct stat status {};
    // A missing item ends here too and is reported as not movable.
    if (lstat(path.c_str(), &status) != 0) return false;
    return S_ISREG(status.st_mode) || S_ISDIR(status.st_mode) || S_ISLNK(status.st_mode);
}

// Handles one relative path; every check comes before the move, so a refused item stays where it
// is. The caller must have opened the log.
util::Status move_one(const std::filesystem::path& given_root,
                      const std::filesystem::path& canonical_root, std::string_view root_path,
                      const std::string& relative, AuditLog& log) {
    util::Result<std::filesystem::path> joined = path_from_relative_path(given_root, relative);
    if (!joined) return std::move(joined).take_error();
    if (!is_movable(*joined)) return util::fail(std::string(TRASH_ITEM_NOT_MOVABLE));
    // No piece appended: the relative path names the root itself.
    if (*joined == given_root) return util::fail(std::string(TRASH_OUTSIDE_ROOT));

    std::error_code error;
    // Only the parent is resolved, since resolving the whole path would replace a final link by
    // its target. With root /r and /r/b linking to /x, the item b/f becomes /x/f and is refused
    // below as outside the root.
    std::filesystem::path parent = std::filesystem::canonical(joined->parent_path(), error);
    if (error) {
        return util::fail("Could not verify duplicate path " + shown(*joined) + ": " +
                          util::os_error_text(error.value()));
    }
    std::filesystem::path item = parent / joined->filename();
    if (item == canonical_root || !platform::path_is_within(item, canonical_root)) {
        return util::fail(std::string(TRASH_OUTSIDE_ROOT));
    }

    // Moves the very path that was tested for containment, not the joined one, which may still run
    // through links.
    util::Status moved = platform::move_to_trash(item);
    if (!moved) {
        return util::fail("Could not move path to Trash " + shown(item) + ": " + moved.error());
    }
    // The root is logged as the caller gave it, the item by its resolved path. The status of the
    // append becomes the outcome of the item.
    return log.append({util::rfc3339_now(), std::string(root_path), relative, shown(item)});
}

}  // namespace

void write_json(std::string& out, const TrashMoveItemResult& value) {
    out += "{\"relativePath\":";
    util::append_json_string(out, value.relative_path);
    out += ",\"status\":";
    util::append_json_string(out, value.status);
    out += ",\"error\":";
    if (value.error) {
        util::append_json_string(out, *value.error);
    } else {
        out += "null";
    }
    out += '}';
}

void write_json(std::string& out, const TrashMoveResult& value) {
    out += "{\"moved\":";
    util::append_json_number(out, value.moved);
    out += ",\"failed\":";
    util::append_json_number(out, value.failed);
    out += ",\"items\":[";
    for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i) out += ',';
        write_json(out, value.items[i]);
    }
    out += "]}";
}

// Writes the object without a line end, which the log adds.
void write_json(std::string& out, const TrashAuditEntry& value) {
    out += "{\"movedAt\":";
    util::append_json_string(out, value.moved_at);
    out += ",\"rootPath\":";
    util::append_json_string(out, value.root_path);
    out += ",\"relativePath\":";
    util::append_json_string(out, value.relative_path);
    out += ",\"originalPath\":";
    util::append_json_string(out, value.original_path);
    out += '}';
}

util::Result<TrashMoveResult> move_duplicate_files_to_trash(
    const util::Result<std::filesystem::path>& app_data_dir, std::string_view root_path,
    const std::vector<std::string>& relative_paths) {
    TrashMoveResult result;
    // Comes before the root check, so an empty list succeeds even with a missing root and creates
    // no log.
    if (relative_paths.empty()) return result;

    std::filesystem::path given_root{std::string(root_path)};
    if (!is_folder(given_root)) return util::fail(std::string(DRIVE_ROOT_MISSING));
    std::error_code error;
    std::filesystem::path canonical_root = std::filesystem::canonical(given_root, error);
    if (error) {
        return util::fail("Could not verify drive root " + display_path(root_path) + ": " +
                          util::os_error_text(error.value()));
    }

    AuditLog log;
    util::Status opened = log.open_in(app_data_dir);
    for (const std::string& relative : relative_paths) {
        // Without an open log no move is tried, and each item gets the same open error.
        util::Status outcome =
            opened ? move_one(given_root, canonical_root, root_path, relative, log) : opened;
        // A failed item doesn't stop the loop. Results keep the order of the input, one per path,
        // so moved plus failed equals the number of items. A path listed twice is moved once; its
        // second turn finds nothing there and fails.
        if (outcome) {
            result.items.push_back({relative, "moved", std::nullopt});
            ++result.moved;
        } else {
            result.items.push_back({relative, "failed", outcome.error()});
            ++result.failed;
        }
    }
    return result;
}

}  // namespace scanner
