// The volumes folder and the mount table. The table is /proc/self/mountinfo, whose paths escape
// space, tab, newline and backslash as three octal digits.
#include "platform/volumes.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "util/os_error.h"

namespace platform {
namespace {

// Tries the password database, then USER, and last the numeric user id, so the result is never
// empty and can serve as a folder name.
std::string login_name() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may answer -1 when there is no fixed limit, hence the fallback size. The strings in
    // entry point into this buffer, so the name is copied out before the buffer goes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name && *found->pw_name) {
        return found->pw_name;
    }
    const char* user = std::getenv("USER");
    return user && *user ? user : std::to_string(getuid());
}

// Turns a backslash and three octal digits back into their byte: "My\040Disk" gives 0*64 + 4*8 + 0
// = 32, a space. A backslash without three such digits after it is kept as it stands.
std::string unescape(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// The views point into the text of line, which must outlive them. Runs of spaces yield no empty
// fields. Splitting has to happen before unescape, or an escaped space in a mount point would cut
// it in two.
std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        if (end > start) fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

}  // namespace

std::filesystem::path choose_volumes_root(
    const char* configured, const std::string& login,
    const std::function<bool(const std::filesystem::path&)>& is_folder) {
    // A configured folder is taken as given, without the folder test.
    if (configured && *configured) return configured;
    const std::filesystem::path mac_style = "/Volumes";
    if (is_folder(mac_style)) return mac_style;
    const std::filesystem::path media = std::filesystem::path("/media") / login;
    const std::filesystem::path run_media = std::filesystem::path("/run/media") / login;
    if (is_folder(media)) return media;
    if (is_folder(run_media)) return run_media;
    // Neither exists yet: udisks creates /media/<login> on the first mount.
    return media;
}

std::filesystem::path volumes_root() {
    return choose_volumes_root(std::getenv("TOLVANE_VOLUMES_DIR"), login_name(),
                               [](const std::filesystem::path& path) {
                                   std::error_code error;
                                   return std::filesystem::is_directory(path, error);
                               });
}

std::vector<MountRecord> parse_mount_table(std::string_view text) {
    std::vector<MountRecord> table;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::vector<std::string_view> fields = split_fields(text.substr(start, end - start));
        start = end + 1;
        // id parent major:minor root mount-point options [optional...] - type source super
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-") ++dash;
        // The optional fields vary in number, so type and source are found from the lone "-",
        // searched from index 6. In "41 28 8:17 / /media/u/A rw shared:5 - ext4 /dev/sdb1 rw" it
        // sits at 7, the type at 8 and the source at 9. Lines too short for that are skipped, not
        // reported.
        if (fields.size() < 7 || dash + 2 >= fields.size()) continue;
        MountRecord record;
        std::string device(fields[2]);
        if (std::sscanf(device.c_str(), "%u:%u", &record.major, &record.minor) != 2) continue;
        record.mount_point = unescape(fields[4]);
        record.fs_type = unescape(fields[dash + 1]);
        record.source = unescape(fields[dash + 2]);
        table.push_back(std::move(record));
    }
    return table;
}

util::Result<std::string> read_mount_table() {
    std::ifstream file(MOUNT_TABLE_PATH, std::ios::binary);
    if (!file) return util::fail(util::os_error_text(errno));
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& base) {
    // Comparing components, not characters, keeps "/media/u/AB" out of "/media/u/A". Nothing is
    // resolved here, so links and ".." must be gone from both paths beforehand.
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        // A trailing separator shows up as an empty last component.
        if (b->empty() && std::next(b) == base.end()) break;
        if (p == path.end() || *p != *b) return false;
    }
    return true;
}

std::optional<MountRecord> mount_holding(const std::filesystem::path& canonical_path,
                                         const std::vector<MountRecord>& table) {
    std::optional<MountRecord> best;
    std::size_t best_depth = 0;
    for (const MountRecord& record : table) {
        if (!path_is_within(canonical_path, record.mount_point)) continue;
        std::size_t depth = static_cast<std::size_t>(
            std::distance(record.mount_point.begin(), record.mount_point.end()));
        // Equal depth replaces the earlier record, so the mount lying on top wins. For
        // "/media/u/A/x", "/" has depth 1 and "/media/u/A" depth 4, so the latter is chosen
        // whatever the table order.
        if (!best || depth >= best_depth) {
            best = record;
            best_depth = depth;
        }
    }
    return best;
}

util::Result<std::string> volume_kind(const std::filesystem::path& path) {
    std::error_code error;
    // The table lists mount points with links resolved, so path is resolved too before it is
    // compared. A path that does not exist fails here.
    std::filesystem::path canonical = std::filesystem::canonical(path, error);
    if (error) return util::fail(util::os_error_text(error.value()));
    util::Result<std::string> text = read_mount_table();
    if (!text) return text;
    std::optional<MountRecord> mount = mount_holding(canonical, parse_mount_table(*text));
    if (!mount) return util::fail(util::os_error_text(ENOENT));
    constexpr unsigned LOOP_MAJOR = 7;
    // Both tests are needed: some file systems, such as btrfs, report a device number with major 0
    // even when the source is a loop device. They precede the "/dev/" test, which a loop source
    // would also pass.
    if (mount->major == LOOP_MAJOR || mount->source.starts_with("/dev/loop")) {
        return std::string("Disk Image");
    }
    if (mount->source.starts_with("/dev/")) return std::string("Block Device");
    return std::string("Virtual File System");
}

std::optional<std::uint64_t> folder_device(const std::filesystem::path& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_dev);
}

std::optional<std::uint64_t> volume_total_bytes(const std::filesystem::path& path) {
    struct statvfs figures {};
    if (statvfs(path.c_str(), &figures) != 0) return std::nullopt;
    // f_blocks counts units of f_frsize, not f_bsize. Widening before the multiplication keeps
    // large volumes from wrapping: 2,000,000 blocks of 4096 bytes are 8,192,000,000, beyond 32
    // bits.
    return static_cast<std::uint64_t>(figures.f_blocks) * figures.f_frsize;
}

std::optional<std::uint64_t> volume_available_bytes(const std::filesystem::path& path) {
    struct statvfs figures {};
    if (statvfs(path.c_str(), &figures) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(figures.f_bavail) * figures.f_frsize;
}

}  // namespace platform
