// Only the engine's failures leave a status row: a failure before the engine runs (join, path
// checks, metadata, catalogue read) changes nothing. Every file passes the drive-root guard
// first. A scan deleted meanwhile turns a written thumbnail into Skipped and its file is removed
// again unless another scan's row names it, so no orphan stays behind and no other scan loses
// its file.
#include "thumbnails/cached_thumbnail.h"

#include <unistd.h>

#include <iostream>

#include "catalogue/connection.h"
#include "catalogue/thumbnail_records.h"
#include "scanner/scan.h"
#include "scanner/scan_paths.h"
#include "thumbnails/display_thumbnails.h"
#include "thumbnails/generate_thumbnail.h"
#include "thumbnails/image_encoding.h"
#include "thumbnails/thumbnail_cache.h"
#include "thumbnails/user_active.h"
#include "util/optional_text.h"

namespace thumbnails {
namespace {

inline constexpr std::string_view CACHE_FOLDER_FAILED = "Could not create thumbnail cache folder ";
inline constexpr std::string_view CACHE_WRITE_FAILED = "Could not write thumbnail cache file ";

// Sizes are stored in a signed column, so a negative value is refused before the cast; -1 would
// otherwise turn into 18446744073709551615. The times compare as optionals: two absent times
// match, an absent and a present one do not.
bool same_source(const catalogue::LocalThumbnailRecord& row, std::uint64_t source_size,
                 const std::optional<std::string>& source_time) {
    return row.source_size_bytes >= 0 &&
           static_cast<std::uint64_t>(row.source_size_bytes) == source_size &&
           row.source_modified_at == source_time;
}

// The batch has found the root already, once for all its files.
constexpr RootGuardTexts ROOT_FOUND_TEXTS{std::nullopt, THUMBNAIL_OUTSIDE_ROOT,
                                          THUMBNAIL_METADATA_FAILED};

}  // namespace

// Plain substring tests, so "Unsupported thumbnail candidate." gives unsupported while a lowercase
// "unsupported" alone falls through to failed. The view returned points at a constant and stays
// valid after the message is gone.
std::string_view thumbnail_failure_status(std::string_view message) {
    if (message.find("Unsupported") != std::string_view::npos) return THUMBNAIL_STATUS_UNSUPPORTED;
    if (message.find("only available") != std::string_view::npos) {
        return THUMBNAIL_STATUS_UNSUPPORTED;
    }
    return THUMBNAIL_STATUS_FAILED;
}

// Goes through the scanner's own formatter, because the reuse test compares this text with stored
// times byte for byte; another spelling of the same instant would count as a changed source.
std::optional<std::string> system_time_to_rfc3339(const struct timespec& time) {
    return scanner::modified_at_text(time.tv_sec, time.tv_nsec);
}

scanner::ScanEntry scan_entry_from_disk(const std::filesystem::path& path,
                                        const std::string& relative_path, const struct stat& info) {
    scanner::ScanEntry entry;
    std::string name = path.filename().string();
    // A path without a last component, such as one ending in a slash, has an empty filename; the
    // relative path then stands in for the name.
    const std::string file_name = name.empty() ? relative_path : scanner::display_path(name);
    entry.set_texts({file_name,
                     relative_path,
                     file_extension(path),
                     system_time_to_rfc3339(info.st_mtim),
                     {},
                     {}});
    entry.size_bytes = static_cast<std::uint64_t>(info.st_size);
    entry.is_directory = false;
    return entry;
}

// Works in a fixed order: guard the path, look for a reusable row, run the engine, write the
// primary file, warm the display copy, and write the row last. A ready row is thus recorded only
// after its file is on disk. `connection` serves the first row read alone; the writes go through
// the catalogue folder.
util::Result<ThumbnailOutcome> generate_cached_thumbnail_for_entry(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::string& root_path, const scanner::ScanEntry& entry, const ThumbnailSources& sources,
    catalogue::Database* connection) {
    const std::string relative_path(entry.relative_path());
    auto file = file_under_root(root_path, relative_path, ROOT_FOUND_TEXTS);
    if (!file) return std::move(file).take_error();
    if (!file->info) return util::fail(std::string(THUMBNAIL_NOT_A_FILE));
    const std::filesystem::path& joined = file->path;

    const auto source_size = static_cast<std::uint64_t>(file->info->st_size);
    const std::optional<std::string> source_time = util::owned_text(entry.modified_at());
    auto cache_path = local_thumbnail_cache_path_with_dimension(
        app_data_dir, root_path, entry, source_size, THUMBNAIL_DIMENSION, PRIMARY_THUMBNAIL_KIND);
    if (!cache_path) return std::move(cache_path).take_error();
    auto dir = catalogue::resolve_app_data_dir(app_data_dir);
    if (!dir) return std::move(dir).take_error();
    auto row = connection ? catalogue::thumbnail_record(*connection, scan_id, relative_path)
                          : catalogue::thumbnail_record(*dir, scan_id, relative_path);
    if (!row) return std::move(row).take_error();
    // All conditions must hold, and the `*row` test has to come first because the others
    // dereference it. The look at the disk comes last: a ready row whose file was deleted from the
    // cache does not count, and the thumbnail is made again.
    if (*row && same_source(**row, source_size, source_time) &&
        (*row)->status == catalogue::THUMBNAIL_STATUS_READY && !(*row)->cache_path.empty() &&
        is_existing_regular_file((*row)->cache_path)) {
        return ThumbnailOutcome::Cached;
    }

    const auto size_column = static_cast<std::int64_t>(source_size);
    auto engine = thumbnail_bytes_for_path_with_dimension(
        joined, file_extension(joined), source_size, THUMBNAIL_DIMENSION, sources);
    if (!engine) {
        // When work is being stopped, a failure says nothing about the file itself, so no row is
        // written and the entry is not marked as failed. The flag is read after the engine
        // returns, so it also covers a stop that arrived while the engine was running.
        if (THUMBNAIL_WORK_STOPPED.load()) return std::move(engine).take_error();
        // The row must be written before `take_error` moves the message out. The result of that
        // write is dropped, since the engine's failure is the one the caller needs to see.
        std::string status(thumbnail_failure_status(engine.error()));
        (void)catalogue::upsert_thumbnail_status(*dir, scan_id, relative_path, status,
                                                 engine.error(), size_column, source_time);
        return std::move(engine).take_error();
    }
    // Success without a value means that the engine has nothing to offer for this kind of file.
    // That is recorded as unsupported and answered with Skipped, not with an error.
    if (!engine->has_value()) {
        auto written = catalogue::upsert_thumbnail_status(
            *dir, scan_id, relative_path, std::string(THUMBNAIL_STATUS_UNSUPPORTED),
            std::string(UNSUPPORTED_THUMBNAIL_CANDIDATE), size_column, source_time);
        // A foreign key failure here means the scan the row would belong to is gone, so there is
        // nothing left to record and the answer stays Skipped. Other write failures are returned.
        if (!written && written.error().find(FOREIGN_KEY_FAILED) == std::string::npos) {
            return std::move(written).take_error();
        }
        return ThumbnailOutcome::Skipped;
    }

    const EncodedThumbnail& thumbnail = **engine;
    // Written before the row is touched, so a failed write leaves the earlier row as it was.
    if (auto status =
            write_cache_file(*cache_path, thumbnail.bytes, CACHE_FOLDER_FAILED, CACHE_WRITE_FAILED);
        !status) {
        return std::move(status).take_error();
    }
    // Known before warming, so that a scan deleted meanwhile leaves no display copy behind.
    auto display_path = local_thumbnail_cache_path_with_dimension(
        app_data_dir, cache_path->string(), entry, source_size, DISPLAY_THUMBNAIL_SIZE,
        DISPLAY_THUMBNAIL_KIND);
    // Must be asked before warming, which may create the file. The cleanup below uses the answer
    // to remove only a copy that was not there before this call.
    const bool display_existed = display_path && is_existing_regular_file(*display_path);
    // A failure to warm is only logged: the primary is already in the cache and can be recorded
    // without its display copy.
    if (auto warmed = warm_display_thumbnail_cache_from_primary(app_data_dir, *cache_path, entry,
                                                                source_size, thumbnail.bytes);
        !warmed) {
        std::cerr << "Could not warm display thumbnail cache for " << relative_path << ": "
                  << warmed.error() << '\n';
    }
    auto recorded = catalogue::upsert_thumbnail_record(
        *dir, scan_id, relative_path, cache_path->string(), thumbnail.content_type,
        static_cast<std::int64_t>(thumbnail.bytes.size()), size_column, source_time,
        thumbnail.orientation);
    if (recorded) return ThumbnailOutcome::Generated;
    if (recorded.error().find(FOREIGN_KEY_FAILED) != std::string::npos) {
        // The name comes from the root and the entry, so a newer scan of the same drive may
        // already name this very file: it goes only when no row does (unknown counts as named).
        auto referenced = catalogue::referenced_thumbnail_cache_paths(*dir, {cache_path->string()});
        if (referenced && referenced->empty()) {
            ::unlink(cache_path->c_str());
            // Reached only when no row names the primary; a display copy that existed earlier is
            // left in place.
            if (display_path && !display_existed) ::unlink(display_path->c_str());
        }
        return ThumbnailOutcome::Skipped;
    }
    return std::move(recorded).take_error();
}

util::Result<std::optional<ScanThumbnail>> get_or_generate_local_thumbnail(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const std::string& root_path, const std::string& relative_path,
    const ThumbnailSources& sources) {
    auto cached = local_thumbnail_from_cache(app_data_dir, scan_id, relative_path);
    // Both a read error and a hit end here. The error test has to come first, since `*cached` may
    // be read only on success.
    if (!cached || *cached) return cached;
    auto file = file_under_root(root_path, relative_path, THUMBNAIL_GUARD_TEXTS);
    if (!file) return std::move(file).take_error();
    // A path without file metadata is an empty answer here, whereas
    // generate_cached_thumbnail_for_entry reports the same case as an error.
    if (!file->info) return std::optional<ScanThumbnail>();
    // Built from the file as it is now, so the time compared with the row, and stored in it, is
    // the current one and not that of the last scan.
    scanner::ScanEntry entry = scan_entry_from_disk(file->path, relative_path, *file->info);
    // What went wrong stays recorded in the row; the answer is whatever the cache now holds.
    (void)generate_cached_thumbnail_for_entry(app_data_dir, scan_id, root_path, entry, sources);
    return local_thumbnail_from_cache(app_data_dir, scan_id, relative_path);
}

}  // namespace thumbnails
