// Cache names hash the key's bytes, so a path costs no file-system access; the existence test
// happens only when a file is read. Temporary files start with "." and so never collide with a
// name of 16 hex digits and ".jpg", nor with a lookup.
#include "thumbnails/thumbnail_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "catalogue/connection.h"
#include "scanner/scan_paths.h"
#include "thumbnails/cache_cleanup.h"
#include "util/base64.h"
#include "util/fnv1a.h"
#include "util/json_text.h"
#include "util/os_error.h"
#include "util/replace_file.h"

namespace thumbnails {
namespace {

// Both conditions are needed before a row's path is used. A row that fails either one counts as
// having no thumbnail, not as an error.
bool usable(const catalogue::LocalThumbnailRecord& row) {
    return row.status == catalogue::THUMBNAIL_STATUS_READY && !row.cache_path.empty();
}

}  // namespace

void write_json(std::string& out, const ScanThumbnailBatchItem& value) {
    out += "{\"relativePath\":";
    util::append_json_string(out, value.relative_path);
    out += ",\"thumbnail\":";
    write_json(out, value.thumbnail);
    out += '}';
}

// Everything that should lead to a different cached image goes into the key, so a source file with
// a new size or modification time gets a new name and the old image is no longer found. Changing
// the fields or their order renames every entry.
std::string thumbnail_cache_key(std::string_view source, std::string_view relative_path,
                                std::uint32_t dimension, std::string_view kind,
                                std::uint64_t source_size,
                                std::optional<std::string_view> modified_at) {
    std::string key = scanner::display_path(source);
    // The zero byte cannot occur in a path and keeps neighbouring fields apart: without it, path
    // "a1" with dimension 20 and path "a" with dimension 120 would both give "a120".
    key += '\0';
    key += relative_path;
    key += '\0';
    key += std::to_string(dimension);
    key += '\0';
    key += kind;
    key += '\0';
    key += std::to_string(source_size);
    key += '\0';
    if (modified_at) key += *modified_at;
    return key;
}

// The name is a fixed-length hash, so neither long paths nor slashes in the key can affect where
// the file lands.
std::string thumbnail_cache_file_name(std::string_view key) {
    return util::hex16(util::fnv1a_64(key)) + ".jpg";
}

util::Result<std::filesystem::path> local_thumbnail_cache_path_with_dimension(
    const util::Result<std::filesystem::path>& app_data_dir, std::string_view source,
    const scanner::ScanEntry& entry, std::uint64_t source_size, std::uint32_t dimension,
    std::string_view kind) {
    auto root = thumbnail_cache_dir(app_data_dir);
    if (!root) return root;
    std::string key = thumbnail_cache_key(source, entry.relative_path(), dimension, kind,
                                          source_size, entry.modified_at());
    // The version folder is part of every path, so a new folder name leaves all earlier cache
    // files unused.
    return *root / THUMBNAIL_CACHE_VERSION_FOLDER / thumbnail_cache_file_name(key);
}

// Any stat failure counts as "not there", including a folder that may not be searched. Links are
// followed, so a link to a regular file passes.
bool is_existing_regular_file(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

util::Result<std::optional<ScanThumbnail>> thumbnail_from_cache_path(
    const std::filesystem::path& path, const std::string& content_type,
    std::optional<std::uint16_t> orientation) {
    // A file that is gone is a plain miss, for which the caller gets no thumbnail. An error arises
    // only when a file that passed this test cannot be opened or read.
    if (!is_existing_regular_file(path)) return std::optional<ScanThumbnail>();
    auto read_failed = [&path](int error) {
        return util::fail(std::string(CACHE_READ_FAILED) + path.string() + ": " +
                          util::os_error_text(error));
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return read_failed(errno);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            // close may overwrite errno, so the read's error is saved first.
            int error = errno;
            ::close(fd);
            return read_failed(error);
        }
        if (got == 0) break;
        // Reads until the end instead of relying on a size from stat, so the reported size matches
        // the bytes actually encoded.
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return std::optional<ScanThumbnail>(
        ScanThumbnail{content_type, util::base64_encode(bytes), bytes.size(), orientation});
}

util::Result<std::optional<ScanThumbnail>> local_thumbnail_from_cache(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::string& relative_path) {
    auto dir = catalogue::resolve_app_data_dir(app_data_dir);
    if (!dir) return std::move(dir).take_error();
    auto row = catalogue::thumbnail_record(*dir, scan_id, relative_path);
    if (!row) return std::move(row).take_error();
    // Two cases end here without an error: the catalogue has no row for the path, or the row is
    // not usable.
    if (!row->has_value() || !usable(**row)) return std::optional<ScanThumbnail>();
    // Content type and orientation come from the row; the cached bytes are not inspected for them.
    return thumbnail_from_cache_path((*row)->cache_path, (*row)->content_type, (*row)->orientation);
}

util::Result<std::vector<ScanThumbnailBatchItem>> thumbnails_of_rows(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::vector<std::string>& relative_paths, const RowThumbnail& make) {
    std::vector<ScanThumbnailBatchItem> items;
    // An empty request succeeds before the data folder is resolved, even when app_data_dir carries
    // an error.
    if (relative_paths.empty()) return items;
    auto dir = catalogue::resolve_app_data_dir(app_data_dir);
    if (!dir) return std::move(dir).take_error();
    auto rows = catalogue::thumbnail_records(*dir, scan_id, relative_paths);
    if (!rows) return std::move(rows).take_error();
    for (const auto& row : *rows) {
        auto thumbnail = make(row);
        // One failing row fails the whole batch, and the items gathered so far are dropped.
        if (!thumbnail) return std::move(thumbnail).take_error();
        // Rows without a thumbnail are left out, so the result can be shorter than the request.
        // Callers must match items by relative path, not by position.
        if (*thumbnail) items.push_back({row.relative_path, std::move(**thumbnail)});
    }
    return items;
}

util::Result<std::vector<ScanThumbnailBatchItem>> local_thumbnails_from_cache(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::vector<std::string>& relative_paths) {
    // Shares the row loop with other makers of thumbnails; this one only reads finished cache
    // files and never renders.
    return thumbnails_of_rows(app_data_dir, scan_id, relative_paths,
                              [](const catalogue::LocalThumbnailRecord& row)
                                  -> util::Result<std::optional<ScanThumbnail>> {
                                  if (!usable(row)) return std::optional<ScanThumbnail>();
                                  return thumbnail_from_cache_path(row.cache_path, row.content_type,
                                                                   row.orientation);
                              });
}

// The caller supplies both message openings, so different caches can report failures in their own
// words. The folder is made first because the replacement needs a place to write its temporary
// file.
util::Status write_cache_file(const std::filesystem::path& path, std::string_view bytes,
                              std::string_view folder_failed, std::string_view write_failed) {
    std::filesystem::path folder = path.parent_path();
    std::error_code ec;
    // A folder that already exists is not an error, so this can run before every write; the
    // error_code form keeps failures from being thrown.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return util::fail(std::string(folder_failed) + folder.string() + ": " +
                          util::os_error_text(ec.value()));
    }
    if (auto replaced = util::replace_file(path, bytes, PARTIAL_FILE_PREFIX); !replaced) {
        return util::fail(std::string(write_failed) + path.string() + ": " + replaced.error());
    }
    return {};
}

}  // namespace thumbnails
