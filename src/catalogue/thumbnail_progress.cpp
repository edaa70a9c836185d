// The stored progress of a scan's thumbnail job, and the failure and storage views computed
// from its `thumbnails` rows on each call. Failures come newest first by comparing
// `generated_at` as text, which sorts in time order for the times this program writes.
#include <algorithm>
#include <limits>
#include <utility>

#include "catalogue/collect_rows.h"
#include "catalogue/connection.h"
#include "catalogue/thumbnail_records.h"
#include "util/rfc3339.h"

namespace catalogue {

namespace {

// Puts the comma in front of the key rather than after the value, so the last member needs no
// special case; only the first key of an object passes `first`. The caller must append the value
// straight after.
void append_key(std::string& out, std::string_view key, bool first = false) {
    if (!first) out += ',';
    append_json_string(out, key);
    out += ':';
}

// An absent value becomes a bare null, which keeps it apart from a present but empty string.
void append_optional(std::string& out, const std::optional<std::string>& value) {
    if (value) {
        append_json_string(out, *value);
    } else {
        out += "null";
    }
}

// The column numbers follow the SELECT in thumbnail_progress, so a change to that list must be
// made here too. Only the current path may be NULL; a NULL in another column fails the row.
util::Result<LocalThumbnailProgressRecord> row_to_progress(const Statement& statement) {
    Row row(statement);
    LocalThumbnailProgressRecord record;
    record.scan_id = row.text(0);
    record.phase = row.text(1);
    record.total_candidates = row.u64(2);
    record.processed = row.u64(3);
    record.generated = row.u64(4);
    record.skipped = row.u64(5);
    record.failed = row.u64(6);
    record.current_path = row.optional_text(7);
    record.updated_at = row.text(8);
    if (!row.ok()) return row.error();
    return record;
}

util::Result<LocalThumbnailFailureRecord> row_to_failure(const Statement& statement) {
    Row row(statement);
    LocalThumbnailFailureRecord record;
    record.scan_id = row.text(0);
    record.relative_path = row.text(1);
    record.status = row.text(2);
    record.error_message = row.optional_text(3);
    record.generated_at = row.text(4);
    if (!row.ok()) return row.error();
    // The extension is not a column: it is worked out from the path, once the row is known to have
    // been read correctly.
    record.extension = failure_extension(record.relative_path);
    return record;
}

// The column numbers follow the SELECT in thumbnail_storage_summaries. A group holds at least one
// row, so the two counts are integers and not NULL.
util::Result<LocalThumbnailStorageSummary> row_to_summary(const Statement& statement) {
    Row row(statement);
    LocalThumbnailStorageSummary summary;
    summary.scan_id = row.text(0);
    summary.ready_count = row.u64(1);
    summary.failed_count = row.u64(2);
    summary.total_bytes = row.u64(3);
    if (!row.ok()) return row.error();
    return summary;
}

}  // namespace

// Writes the members in a fixed order, the counts as bare numbers. Of all the members only
// currentPath can be null.
void write_json(std::string& out, const LocalThumbnailProgressRecord& value) {
    out += '{';
    append_key(out, "scanId", true);
    append_json_string(out, value.scan_id);
    append_key(out, "phase");
    append_json_string(out, value.phase);
    append_key(out, "totalCandidates");
    out += std::to_string(value.total_candidates);
    append_key(out, "processed");
    out += std::to_string(value.processed);
    append_key(out, "generated");
    out += std::to_string(value.generated);
    append_key(out, "skipped");
    out += std::to_string(value.skipped);
    append_key(out, "failed");
    out += std::to_string(value.failed);
    append_key(out, "currentPath");
    append_optional(out, value.current_path);
    append_key(out, "updatedAt");
    append_json_string(out, value.updated_at);
    out += '}';
}

// Here extension and errorMessage can be null; the other members are strings.
void write_json(std::string& out, const LocalThumbnailFailureRecord& value) {
    out += '{';
    append_key(out, "scanId", true);
    append_json_string(out, value.scan_id);
    append_key(out, "relativePath");
    append_json_string(out, value.relative_path);
    append_key(out, "extension");
    append_optional(out, value.extension);
    append_key(out, "status");
    append_json_string(out, value.status);
    append_key(out, "errorMessage");
    append_optional(out, value.error_message);
    append_key(out, "generatedAt");
    append_json_string(out, value.generated_at);
    out += '}';
}

void write_json(std::string& out, const LocalThumbnailStorageSummary& value) {
    out += '{';
    append_key(out, "scanId", true);
    append_json_string(out, value.scan_id);
    append_key(out, "readyCount");
    out += std::to_string(value.ready_count);
    append_key(out, "failedCount");
    out += std::to_string(value.failed_count);
    append_key(out, "totalBytes");
    out += std::to_string(value.total_bytes);
    out += '}';
}

// Takes what follows the last dot, in lower case: "photos/IMG.JPG" gives "jpg" and ".profile"
// gives "profile". A name without a dot, or one that ends in a dot, gives nothing.
std::optional<std::string> failure_extension(std::string_view relative_path) {
    const auto dot = relative_path.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == relative_path.size()) return std::nullopt;
    std::string extension(relative_path.substr(dot + 1));
    // A slash after the last dot means that the dot belongs to a folder: "v1.2/readme" leaves
    // "2/readme", which is no extension.
    if (extension.find('/') != std::string::npos) return std::nullopt;
    for (char& c : extension) {
        // Only A to Z change, independent of the locale, so the bytes of other UTF-8 characters
        // stay as they are.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

// Keeps one row per scan and overwrites it on each call, so the counts passed in must be running
// totals, not increments. The record returned is the one that was bound, not one read back.
util::Result<LocalThumbnailProgressRecord> upsert_thumbnail_progress(
    const std::filesystem::path& app_data_dir, const std::string& scan_id, const std::string& phase,
    std::uint64_t total_candidates, std::uint64_t processed, std::uint64_t generated,
    std::uint64_t skipped, std::uint64_t failed, const std::optional<std::string>& current_path) {
    // The values are matched to the fields by position. The five counts share one type, so the
    // compiler would not notice two of them swapped.
    LocalThumbnailProgressRecord record{scan_id,   phase,        total_candidates,
                                        processed, generated,    skipped,
                                        failed,    current_path, util::rfc3339_now()};
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    // `excluded` is the row that the INSERT tried to add. Each column but the key is taken from
    // it, so a call without a current path clears the one stored before.
    auto statement = db->prepare(
        "INSERT INTO thumbnail_progress (scan_id, phase, total_candidates, processed, generated, "
        "skipped, failed, current_path, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
        "ON CONFLICT(scan_id) DO UPDATE SET phase = excluded.phase, "
        "total_candidates = excluded.total_candidates, processed = excluded.processed, "
        "generated = excluded.generated, skipped = excluded.skipped, failed = excluded.failed, "
        "current_path = excluded.current_path, updated_at = excluded.updated_at");
    if (!statement) return std::move(statement).take_error();
    if (auto status = statement->run(record.scan_id, record.phase, record.total_candidates,
                                     record.processed, record.generated, record.skipped,
                                     record.failed, record.current_path, record.updated_at);
        !status) {
        return std::move(status).take_error();
    }
    return record;
}

// A scan whose progress has not been stored gives an empty optional; an error means that the
// catalogue could not be read.
util::Result<std::optional<LocalThumbnailProgressRecord>> thumbnail_progress(
    const std::filesystem::path& app_data_dir, const std::string& scan_id) {
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    auto statement = db->prepare(
        "SELECT scan_id, phase, total_candidates, processed, generated, skipped, failed, "
        "current_path, updated_at FROM thumbnail_progress WHERE scan_id = ?1");
    if (!statement) return std::move(statement).take_error();
    if (auto status = statement->query(scan_id); !status) return std::move(status).take_error();
    return first_row<LocalThumbnailProgressRecord>(*statement, row_to_progress);
}

util::Result<std::vector<LocalThumbnailFailureRecord>> thumbnail_failure_records_for_scan(
    const std::filesystem::path& app_data_dir, const std::string& scan_id, std::uint64_t limit) {
    // A limit beyond the signed range means every row, not SQLite's negative "no limit" by
    // accident of the cast.
    const auto bound = static_cast<std::int64_t>(
        std::min<std::uint64_t>(limit, std::numeric_limits<std::int64_t>::max()));
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    // Takes in every status other than 'ready', while thumbnail_storage_summaries counts only
    // 'failed', so the two can differ. LIMIT applies after the sort and so keeps the newest rows;
    // a limit of 0 gives an empty list.
    auto statement = db->prepare(
        "SELECT scan_id, relative_path, status, error_message, generated_at FROM thumbnails "
        "WHERE scan_id = ?1 AND status != 'ready' ORDER BY generated_at DESC LIMIT ?2");
    if (!statement) return std::move(statement).take_error();
    if (auto status = statement->query(scan_id, bound); !status) {
        return std::move(status).take_error();
    }
    return collect_rows<LocalThumbnailFailureRecord>(*statement, row_to_failure);
}

// A scan without thumbnail rows forms no group and is missing from the result instead of appearing
// with zeros. The order of `scan_ids` is not kept, so callers must match the summaries by scan id.
util::Result<std::vector<LocalThumbnailStorageSummary>> thumbnail_storage_summaries(
    const std::filesystem::path& app_data_dir, const std::vector<std::string>& scan_ids) {
    // With no ids there is nothing to ask, so the catalogue is not opened.
    if (scan_ids.empty()) return std::vector<LocalThumbnailStorageSummary>();
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    // One pass over the rows gives all three figures: ready rows of 100 and 50 bytes and one
    // failed row give 2, 1 and 150.
    auto statement = db->prepare(
        "SELECT scan_id, SUM(CASE WHEN status = 'ready' THEN 1 ELSE 0 END) AS ready_count, "
        "SUM(CASE WHEN status = 'failed' THEN 1 ELSE 0 END) AS failed_count, "
        "SUM(CASE WHEN status = 'ready' THEN size_bytes ELSE 0 END) AS total_bytes "
        "FROM thumbnails WHERE scan_id IN (" +
        placeholder_list(scan_ids.size()) + ") GROUP BY scan_id");
    if (!statement) return std::move(statement).take_error();
    statement->clear();
    for (std::size_t i = 0; i < scan_ids.size(); ++i) {
        // SQLite numbers parameters from 1, so the id at index 0 goes to position 1.
        if (auto status = statement->bind(static_cast<int>(i + 1), scan_ids[i]); !status) {
            return std::move(status).take_error();
        }
    }
    return collect_rows<LocalThumbnailStorageSummary>(*statement, row_to_summary);
}

}  // namespace catalogue
