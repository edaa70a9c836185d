// Compaction visits the largest rows first. For one row the ladder stops at the first result at
// or below the threshold and otherwise keeps the strictly smallest; a result that is not smaller
// than the recorded size leaves the file alone. The file keeps its name, so display copies keyed
// on the primary's path still match. Rewrites go through a temporary file and a rename.
#include "thumbnails/cache_maintenance.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>

#include "catalogue/connection.h"
#include "catalogue/thumbnail_records.h"
#include "platform/image_io.h"
#include "thumbnails/batch.h"
#include "thumbnails/cache_cleanup.h"
#include "thumbnails/cloud_thumbnails.h"
#include "thumbnails/display_thumbnails.h"
#include "thumbnails/image_encoding.h"
#include "thumbnails/previews.h"
#include "thumbnails/thumbnail_cache.h"
#include "util/json_text.h"

namespace thumbnails {
namespace {

inline constexpr std::string_view COMPACTED_WRITE_FAILED = "Could not write compacted thumbnail ";
inline constexpr std::uint64_t MIB = 1'048'576;

// Whole mebibytes only, the rest dropped: 1,500,000 bytes saved gives 1. The comparison comes
// first because the unsigned subtraction would wrap to a huge number if `after` were the larger.
std::uint64_t saved_mib(std::uint64_t before, std::uint64_t after) {
    return before > after ? (before - after) / MIB : 0;
}

// A zero or negative recorded size counts as 0; cast directly, -1 would become an enormous
// unsigned value. Such a row then falls under the threshold and is skipped.
std::uint64_t recorded_size(const catalogue::LocalThumbnailRecord& row) {
    return row.size_bytes > 0 ? static_cast<std::uint64_t>(row.size_bytes) : 0;
}

// The kept result of the quality ladder, or the first error.
util::Result<EncodedThumbnail> smallest_encoding(const std::filesystem::path& path,
                                                 const CompactionEncoder& encode) {
    // Empty only until the first encoding succeeds, so the dereference at the end relies on
    // COMPACTION_QUALITIES holding at least one quality.
    std::optional<EncodedThumbnail> best;
    for (std::uint8_t quality : COMPACTION_QUALITIES) {
        auto result = encode(path, quality);
        // An error at a later quality also discards a usable result from an earlier one; the row
        // then counts as failed and its file is not rewritten.
        if (!result) return result;
        // On equal sizes the earlier quality in the list is kept.
        if (!best || result->bytes.size() < best->bytes.size()) best = std::move(*result);
        if (best->bytes.size() <= COMPACTION_THRESHOLD_BYTES) break;
    }
    return std::move(*best);
}

// The copies made for a scan: the display and cloud-size copies of its ready rows' files, which
// another scan sharing such a file still uses, and the previews of its candidates, keyed on its
// root text, which no other saved scan has (a save replaces the sessions of its root).
util::Result<std::vector<CacheCopy>> scan_cache_copies(
    const util::Result<std::filesystem::path>& app_data_dir, const std::filesystem::path& dir,
    const std::string& scan_id, const std::optional<catalogue::CatalogueScanSession>& session) {
    std::vector<CacheCopy> copies;
    // Reads the scan's rows, so it has to run before they are deleted; afterwards there would be
    // nothing left to derive the copies' paths from.
    auto rows = catalogue::ready_thumbnail_records_for_scan(dir, scan_id);
    if (!rows) return std::move(rows).take_error();
    for (const auto& row : *rows) {
        // An empty path must not reach `made_from`: the cleanup takes that to mean "made from the
        // drive" and deletes the copy without asking whether a row still refers to its source.
        if (row.cache_path.empty()) continue;
        for (auto copy : {display_thumbnail_cache_path(app_data_dir, row),
                          cloud_thumbnail_cache_path(app_data_dir, row)}) {
            if (!copy) return std::move(copy).take_error();
            // The path is worked out, not looked up, so the copy may never have been made; the
            // cleanup accepts a missing file.
            copies.push_back({copy->string(), row.cache_path});
        }
    }
    // Preview paths need the session's root path, so without a session only the copies of the
    // ready rows are returned.
    if (!session) return copies;
    auto candidates = saved_scan_thumbnail_candidates(dir, scan_id);
    if (!candidates) return std::move(candidates).take_error();
    for (const auto& entry : *candidates) {
        auto preview =
            local_preview_cache_path(app_data_dir, session->root_path, entry, entry.size_bytes);
        if (!preview) return std::move(preview).take_error();
        // The empty `made_from` makes the cleanup remove the preview without a reference check.
        copies.push_back({preview->string(), {}});
    }
    return copies;
}

}  // namespace

void write_json(std::string& out, const LocalThumbnailCompactionSummary& value) {
    out += "{\"total\":";
    util::append_json_number(out, value.total);
    out += ",\"compacted\":";
    util::append_json_number(out, value.compacted);
    out += ",\"skipped\":";
    util::append_json_number(out, value.skipped);
    out += ",\"failed\":";
    util::append_json_number(out, value.failed);
    out += ",\"beforeBytes\":";
    util::append_json_number(out, value.before_bytes);
    out += ",\"afterBytes\":";
    util::append_json_number(out, value.after_bytes);
    out += '}';
}

// Tries the ImageIO route first and, on any failure there, reads and decodes the file itself. The
// first error is dropped, so what the caller sees comes from the second route.
util::Result<EncodedThumbnail> compaction_encode(const std::filesystem::path& cache_path,
                                                 std::uint8_t quality) {
    auto made = imageio_thumbnail_for_path_with_quality(cache_path, COMPACTION_DIMENSION, quality);
    if (made) return made;
    auto bytes = platform::read_image_file(cache_path);
    if (!bytes) {
        return util::fail("Could not read thumbnail for compaction " + cache_path.string() + ": " +
                          bytes.error());
    }
    auto image = platform::decode_image_bytes(*bytes);
    if (!image) return util::fail("Could not decode thumbnail for compaction: " + image.error());
    return encode_thumbnail_image_with_quality(std::move(*image), COMPACTION_DIMENSION, quality);
}

// Works in a fixed order: claim the root, collect the paths while the rows still exist, delete the
// rows, then delete the files that nothing references any more. A failure before the row deletion
// leaves both rows and files as they were.
util::Status clear_local_thumbnails_blocking(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id) {
    auto dir = catalogue::resolve_app_data_dir(app_data_dir);
    if (!dir) return std::move(dir).take_error();
    auto session = catalogue::scan_session(*dir, scan_id);
    if (!session) return std::move(session).take_error();
    // A batch of the same drive would go on writing rows and files while they are cleared.
    std::optional<ActiveThumbnailRootGuard> guard;
    // A scan without a session is no error: there is no root to claim, but its rows and their
    // files are still cleared.
    if (*session) {
        auto claimed =
            ActiveThumbnailRootGuard::claim(active_thumbnail_root_key((*session)->root_path));
        if (!claimed) return std::move(claimed).take_error();
        // Moved into the outer variable so that the claim outlasts this block and is held until
        // the files are gone.
        guard.emplace(std::move(*claimed));
    }
    auto paths = catalogue::thumbnail_cache_paths_for_scan(*dir, scan_id);
    if (!paths) return std::move(paths).take_error();
    auto copies = scan_cache_copies(app_data_dir, *dir, scan_id, *session);
    if (!copies) return std::move(copies).take_error();
    // The rows go before the files because the cleanup keeps every file a row still names; with
    // this scan's rows in place it would keep them all.
    if (auto status = catalogue::delete_thumbnail_records(*dir, scan_id); !status) return status;
    return delete_unreferenced_thumbnail_cache_files(app_data_dir, *paths, *copies);
}

// Only an unresolved data folder or unreadable rows fail the whole call. An error in a single row
// is logged and counted, and the loop goes on with the next.
util::Result<LocalThumbnailCompactionSummary> compact_local_thumbnails_for_scan_blocking(
    const util::Result<std::filesystem::path>& app_data_dir, const std::string& scan_id,
    const CompactionEncoder& encode) {
    auto dir = catalogue::resolve_app_data_dir(app_data_dir);
    if (!dir) return std::move(dir).take_error();
    auto rows = catalogue::ready_thumbnail_records_for_scan(*dir, scan_id);
    if (!rows) return std::move(rows).take_error();
    const auto started = std::chrono::steady_clock::now();

    LocalThumbnailCompactionSummary summary;
    summary.total = rows->size();
    // Taken from the catalogue's sizes, not from the disk, and over all ready rows, including
    // those later skipped or failed.
    for (const auto& row : *rows) summary.before_bytes += recorded_size(row);
    std::cerr << "thumbnail compaction for " << scan_id << ": starting " << summary.total
              << " ready thumbnails, target=" << COMPACTION_THRESHOLD_BYTES / 1024 << "KB\n";

    std::uint64_t handled = 0;
    // Recorded bytes of the rows handled so far, for the progress line. Using the full
    // `before_bytes` there would show the rows still waiting as savings: with ten rows of 1 MiB,
    // five of them skipped, it would report 5MB saved instead of 0.
    std::uint64_t handled_recorded = 0;
    for (const auto& row : *rows) {
        const std::uint64_t recorded = recorded_size(row);
        const std::filesystem::path path(row.cache_path);
        auto handle = [&]() -> util::Result<bool> {  // true: compacted, false: skipped
            // A row exactly at the threshold is skipped, and the size test comes first so that
            // small rows cost no file system access.
            if (recorded <= COMPACTION_THRESHOLD_BYTES || !is_existing_regular_file(path))
                return false;
            auto result = smallest_encoding(path, encode);
            if (!result) return std::move(result).take_error();
            if (result->bytes.size() >= recorded) return false;
            // The file is written before its record changes, so a failed write leaves the
            // catalogue's size and type as they were.
            if (auto written = write_cache_file(path, result->bytes, COMPACTED_WRITE_FAILED,
                                                COMPACTED_WRITE_FAILED);
                !written) {
                return std::move(written).take_error();
            }
            // Another scan's rows may name the same file: they are recorded with it.
            auto recorded_again = catalogue::upsert_rewritten_thumbnail_record(
                *dir, row, result->content_type, static_cast<std::int64_t>(result->bytes.size()));
            if (!recorded_again) return std::move(recorded_again).take_error();
            // Added only once the record is stored: the failure branch below adds the recorded
            // size, and a row must enter `after_bytes` just once.
            summary.after_bytes += result->bytes.size();
            return true;
        };
        auto outcome = handle();
        if (!outcome) {
            ++summary.failed;
            // A failed row counts as having saved nothing, as does a skipped one, so
            // `before_bytes` minus `after_bytes` is what the compacted rows gained.
            summary.after_bytes += recorded;
            std::cerr << "thumbnail compaction failed for " << row.relative_path << ": "
                      << outcome.error() << '\n';
        } else if (*outcome) {
            ++summary.compacted;
        } else {
            ++summary.skipped;
            summary.after_bytes += recorded;
        }
        ++handled;
        handled_recorded += recorded;
        // The second condition gives the last row a line even when the total is no multiple of the
        // interval. With no rows, only the start and finish lines appear.
        if (handled % COMPACTION_PROGRESS_EVERY == 0 || handled == summary.total) {
            std::cerr << "thumbnail compaction for " << scan_id << ": " << handled << "/"
                      << summary.total << " processed, compacted=" << summary.compacted
                      << ", skipped=" << summary.skipped << ", failed=" << summary.failed
                      << ", saved=" << saved_mib(handled_recorded, summary.after_bytes) << "MB\n";
        }
    }

    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", elapsed);
    // Each figure is rounded down separately, so they need not add up: 3,145,728 bytes before and
    // 1,572,864 after print as 3MB, 1MB and 1MB saved.
    std::cerr << "thumbnail compaction for " << scan_id << ": finished in " << seconds
              << "s (before=" << summary.before_bytes / MIB
              << "MB after=" << summary.after_bytes / MIB
              << "MB saved=" << saved_mib(summary.before_bytes, summary.after_bytes)
              << "MB compacted=" << summary.compacted << " skipped=" << summary.skipped
              << " failed=" << summary.failed << ")\n";
    return summary;
}

}  // namespace thumbnails
