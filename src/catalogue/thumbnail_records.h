// The thumbnail subsystem's rows in the catalogue: one `thumbnails` row per cached image or per
// file that yielded none, the stored progress of a scan's thumbnail job, the failure and storage
// views of those rows, and the catalogue lookups the thumbnail work needs. Every operation opens
// its own connection unless it is handed one; an empty input list answers at once without
// touching the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "catalogue/records.h"
#include "catalogue/sqlite.h"
#include "scanner/scan_records.h"
#include "util/result.h"

namespace catalogue {

inline constexpr std::string_view THUMBNAIL_STATUS_READY = "ready";
// Paths asked per statement by referenced_thumbnail_cache_paths.
inline constexpr std::size_t CACHE_PATH_QUERY_CHUNK = 900;
inline constexpr std::uint64_t DEFAULT_FAILURE_LIST_LIMIT = 50;

// One `thumbnails` row. A ready row names its cached file; a status row has empty cache path and
// content type, size 0, and the failure text (if any) in `error_message`. No JSON form.
struct LocalThumbnailRecord {
    std::string scan_id;
    std::string relative_path;
    std::string cache_path;
    std::string content_type;
    std::int64_t size_bytes = 0;
    std::int64_t source_size_bytes = 0;
    std::optional<std::string> source_modified_at;
    std::string status;
    std::optional<std::string> error_message;
    std::string generated_at;
    std::optional<std::uint16_t> orientation;

    bool operator==(const LocalThumbnailRecord&) const = default;
};

struct LocalThumbnailProgressRecord {
    std::string scan_id;
    std::string phase;
    std::uint64_t total_candidates = 0;
    std::uint64_t processed = 0;
    std::uint64_t generated = 0;
    std::uint64_t skipped = 0;
    std::uint64_t failed = 0;
    std::optional<std::string> current_path;
    std::string updated_at;

    bool operator==(const LocalThumbnailProgressRecord&) const = default;
};

struct LocalThumbnailFailureRecord {
    std::string scan_id;
    std::string relative_path;
    std::optional<std::string> extension;
    std::string status;
    std::optional<std::string> error_message;
    std::string generated_at;

    bool operator==(const LocalThumbnailFailureRecord&) const = default;
};

struct LocalThumbnailStorageSummary {
    std::string scan_id;
    std::uint64_t ready_count = 0;
    std::uint64_t failed_count = 0;
    std::uint64_t total_bytes = 0;

    bool operator==(const LocalThumbnailStorageSummary&) const = default;
};

// camelCase keys in field order, absent values as null.
void write_json(std::string& out, const LocalThumbnailProgressRecord& value);
void write_json(std::string& out, const LocalThumbnailFailureRecord& value);
void write_json(std::string& out, const LocalThumbnailStorageSummary& value);

// --- thumbnail rows ---

// Any status; absent when the pair has no row.
util::Result<std::optional<LocalThumbnailRecord>> thumbnail_record(
    const std::filesystem::path& app_data_dir, const std::string& scan_id,
    const std::string& relative_path);
// The same on an open catalogue, for a caller that reads many rows one after another.
util::Result<std::optional<LocalThumbnailRecord>> thumbnail_record(
    Database& db, const std::string& scan_id, const std::string& relative_path);

// The scan's rows for the given paths (each once), in no defined order; statements of at most
// MAX_STATEMENT_PARAMETERS parameters each, so that any number of paths can be read.
util::Result<std::vector<LocalThumbnailRecord>> thumbnail_records(
    const std::filesystem::path& app_data_dir, const std::string& scan_id,
    const std::vector<std::string>& relative_paths);

// Writes a ready row (error cleared, orientation replaced, absent included).
util::Result<LocalThumbnailRecord> upsert_thumbnail_record(
    const std::filesystem::path& app_data_dir, const std::string& scan_id,
    const std::string& relative_path, const std::string& cache_path,
    const std::string& content_type, std::int64_t size_bytes, std::int64_t source_size_bytes,
    const std::optional<std::string>& source_modified_at, std::optional<std::uint16_t> orientation);

// Records `row` again for its cache file rewritten in place, with the new content type and size
// and the rest of the row unchanged, as upsert_thumbnail_record does; in the same transaction
// every other ready row that names the file (of any scan) takes the new type, size and time.
util::Result<LocalThumbnailRecord> upsert_rewritten_thumbnail_record(
    const std::filesystem::path& app_data_dir, const LocalThumbnailRecord& row,
    const std::string& content_type, std::int64_t size_bytes);

// Writes a status row; a stored orientation is kept (the returned record shows it absent).
util::Result<LocalThumbnailRecord> upsert_thumbnail_status(
    const std::filesystem::path& app_data_dir, const std::string& scan_id,
    const std::string& relative_path, const std::string& status,
    const std::optional<std::string>& error_message, std::int64_t source_size_bytes,
    const std::optional<std::string>& source_modified_at);

// Removes the scan's rows only: its progress row and the cache files stay.
util::Status delete_thumbnail_records(const std::filesystem::path& app_data_dir,
                                      const std::string& scan_id);

// Distinct non-empty cache paths of the scan's rows, in no defined order.
util::Result<std::vector<std::string>> thumbnail_cache_paths_for_scan(
    const std::filesystem::path& app_data_dir, const std::string& scan_id);

// Ready rows, largest size_bytes first.
util::Result<std::vector<LocalThumbnailRecord>> ready_thumbnail_records_for_scan(
    const std::filesystem::path& app_data_dir, const std::string& scan_id);

// The given cache paths that some row of any scan still names; CACHE_PATH_QUERY_CHUNK paths per
// statement. Repeated paths are harmless.
util::Result<std::unordered_set<std::string>> referenced_thumbnail_cache_paths(
    const std::filesystem::path& app_data_dir, const std::vector<std::string>& cache_paths);

// Copies each source's ready rows whose entry is unchanged in the target (same size and same
// modification time, both absent counting as equal); rows the target has are kept. Returns the
// number of rows inserted. The command copy_reusable_thumbnail_records.
util::Result<std::uint64_t> copy_reusable_thumbnail_records(
    const std::filesystem::path& app_data_dir, const std::vector<std::string>& source_scan_ids,
    const std::string& target_scan_id);

// --- progress, failures, storage ---

util::Result<LocalThumbnailProgressRecord> upsert_thumbnail_progress(
    const std::filesystem::path& app_data_dir, const std::string& scan_id, const std::string& phase,
    std::uint64_t total_candidates, std::uint64_t processed, std::uint64_t generated,
    std::uint64_t skipped, std::uint64_t failed, const std::optional<std::string>& current_path);

// Absent when the scan never had a job. The command get_local_thumbnail_progress.
util::Result<std::optional<LocalThumbnailProgressRecord>> thumbnail_progress(
    const std::filesystem::path& app_data_dir, const std::string& scan_id);

// Status rows, newest generated_at first, at most `limit`. The command
// list_local_thumbnail_failures.
util::Result<std::vector<LocalThumbnailFailureRecord>> thumbnail_failure_records_for_scan(
    const std::filesystem::path& app_data_dir, const std::string& scan_id, std::uint64_t limit);

// One summary per given scan id that has rows, in no defined order.
util::Result<std::vector<LocalThumbnailStorageSummary>> thumbnail_storage_summaries(
    const std::filesystem::path& app_data_dir, const std::vector<std::string>& scan_ids);

// Lower-cased text after the last dot of the path; absent without one, when nothing follows it,
// or when the dot belongs to a folder name.
std::optional<std::string> failure_extension(std::string_view relative_path);

// --- lookups for thumbnail work ---

// Exact relative path; folders too.
util::Result<std::optional<scanner::ScanEntry>> scan_entry(
    const std::filesystem::path& app_data_dir, const std::string& scan_id,
    const std::string& relative_path);

util::Result<std::optional<CatalogueScanSession>> scan_session(
    const std::filesystem::path& app_data_dir, const std::string& scan_id);

// Files (never folders) whose lower-cased stored extension is one of `extensions` (which must
// already be lower case), ordered by relative path in byte order.
util::Result<std::vector<scanner::ScanEntry>> list_scan_thumbnail_candidates(
    const std::filesystem::path& app_data_dir, const std::string& scan_id,
    const std::vector<std::string>& extensions);

}  // namespace catalogue
