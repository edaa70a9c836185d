// The `thumbnails` row store of the thumbnail work. Upserts pass the engine's text through
// unchanged behind the catalogue prefix: the thumbnail work looks for "FOREIGN KEY constraint
// failed" to tell a scan deleted meanwhile. The reference test cuts its input into statements
// of CACHE_PATH_QUERY_CHUNK paths; every other list goes into one statement.
#include "catalogue/thumbnail_records.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "catalogue/collect_rows.h"
#include "catalogue/connection.h"
#include "util/rfc3339.h"

namespace catalogue {

namespace {

// row_to_thumbnail_record reads these columns by number, 0 for scan_id up to 10 for orientation,
// so the order here and the numbers there must change together.
constexpr std::string_view THUMBNAIL_COLUMNS =
    "scan_id, relative_path, cache_path, content_type, size_bytes, source_size_bytes, "
    "source_modified_at, status, error_message, generated_at, orientation";

// `where` is pasted into the statement as it is and may carry an ORDER BY after the condition.
// Values belong in bound parameters, not in this text.
std::string select_thumbnails(std::string_view where) {
    std::string sql = "SELECT ";
    sql += THUMBNAIL_COLUMNS;
    sql += " FROM thumbnails WHERE ";
    sql += where;
    return sql;
}

// Serves the queries built by select_thumbnails. Only the source's modification time, the error
// message and the orientation may be NULL; a NULL in another column fails the whole row.
util::Result<LocalThumbnailRecord> row_to_thumbnail_record(const Statement& statement) {
    Row row(statement);
    LocalThumbnailRecord record;
    record.scan_id = row.text(0);
    record.relative_path = row.text(1);
    record.cache_path = row.text(2);
    record.content_type = row.text(3);
    record.size_bytes = row.i64(4);
    record.source_size_bytes = row.i64(5);
    record.source_modified_at = row.optional_text(6);
    record.status = row.text(7);
    record.error_message = row.optional_text(8);
    record.generated_at = row.text(9);
    if (auto orientation = row.optional_u64(10)) {
        // The column holds a 64-bit integer and the record 16 bits, so only the low 16 bits are
        // kept: 6 stays 6, and 65542 would also read as 6.
        record.orientation = static_cast<std::uint16_t>(*orientation & 0xFFFFu);
    }
    if (!row.ok()) return row.error();
    return record;
}

// Binds `first` as ?1 and the values after it, all as texts.
util::Status bind_texts(Statement& statement, const std::string* first,
                        const std::vector<std::string>& values, std::size_t begin,
                        std::size_t end) {
    // Clearing first lets thumbnail_records use one statement for several chunks: SQLite refuses
    // to bind to a statement that has been stepped and not reset.
    statement.clear();
    int index = 0;
    // With `first` the values start at position 2, without it at position 1. The statement's text
    // must have exactly end - begin placeholders for them.
    if (first != nullptr) {
        if (auto status = statement.bind(++index, *first); !status) return status;
    }
    // The range is half open: begin 2 and end 5 bind values[2], values[3] and values[4].
    for (std::size_t i = begin; i < end; ++i) {
        if (auto status = statement.bind(++index, values[i]); !status) return status;
    }
    return {};
}

// The status and the error are literals, so the parameters go from ?7, the source's modification
// time, to ?8, the time of generation. On a conflict the literals come through `excluded` as well,
// which turns a failed row into a ready one and clears its old error.
constexpr const char* UPSERT_READY =
    "INSERT INTO thumbnails (scan_id, relative_path, cache_path, content_type, size_bytes, "
    "source_size_bytes, source_modified_at, status, error_message, generated_at, orientation) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'ready', NULL, ?8, ?9) "
    "ON CONFLICT(scan_id, relative_path) DO UPDATE SET "
    "cache_path = excluded.cache_path, content_type = excluded.content_type, "
    "size_bytes = excluded.size_bytes, source_size_bytes = excluded.source_size_bytes, "
    "source_modified_at = excluded.source_modified_at, status = excluded.status, "
    "error_message = excluded.error_message, generated_at = excluded.generated_at, "
    "orientation = excluded.orientation";

// The orientation column is left alone: a former ready row keeps its value.
constexpr const char* UPSERT_STATUS =
    "INSERT INTO thumbnails (scan_id, relative_path, cache_path, content_type, size_bytes, "
    "source_size_bytes, source_modified_at, status, error_message, generated_at) "
    "VALUES (?1, ?2, '', '', 0, ?3, ?4, ?5, ?6, ?7) "
    "ON CONFLICT(scan_id, relative_path) DO UPDATE SET "
    "cache_path = excluded.cache_path, content_type = excluded.content_type, "
    "size_bytes = excluded.size_bytes, source_size_bytes = excluded.source_size_bytes, "
    "source_modified_at = excluded.source_modified_at, status = excluded.status, "
    "error_message = excluded.error_message, generated_at = excluded.generated_at";

// Ready rows of ?2 whose entry in ?1 still has the same size and modification time.
constexpr const char* COPY_REUSABLE =
    "INSERT INTO thumbnails (scan_id, relative_path, cache_path, content_type, size_bytes, "
    "source_size_bytes, source_modified_at, status, error_message, generated_at, orientation) "
    "SELECT ?1, t.relative_path, t.cache_path, t.content_type, t.size_bytes, "
    "t.source_size_bytes, t.source_modified_at, t.status, t.error_message, t.generated_at, "
    "t.orientation FROM thumbnails t "
    "JOIN entries e ON e.scan_id = ?1 AND e.relative_path = t.relative_path "
    "WHERE t.scan_id = ?2 AND t.status = 'ready' AND t.cache_path != '' "
    "AND t.source_size_bytes = e.size_bytes "
    "AND ((t.source_modified_at IS NULL AND e.modified_at IS NULL) "
    "OR t.source_modified_at = e.modified_at) "
    "AND EXISTS (SELECT 1 FROM scan_sessions WHERE id = ?1) "
    "ON CONFLICT(scan_id, relative_path) DO NOTHING";

// Gives both kinds of ready write the same fixed parts: the ready status, no error and the present
// time. The values are matched to the fields by position, so the order must follow the struct.
LocalThumbnailRecord ready_record(const std::string& scan_id, const std::string& relative_path,
                                  const std::string& cache_path, const std::string& content_type,
                                  std::int64_t size_bytes, std::int64_t source_size_bytes,
                                  const std::optional<std::string>& source_modified_at,
                                  std::optional<std::uint16_t> orientation) {
    return {
        scan_id,      relative_path,       cache_path,         content_type,
        size_bytes,   source_size_bytes,   source_modified_at, std::string(THUMBNAIL_STATUS_READY),
        std::nullopt, util::rfc3339_now(), orientation};
}

// With `sharing_rows`, every other ready row naming the same file takes the record's content
// type, size and time in the same transaction.
util::Result<LocalThumbnailRecord> write_ready_row(const std::filesystem::path& app_data_dir,
                                                   LocalThumbnailRecord record, bool sharing_rows) {
    // The order of the locals matters: the transaction keeps a pointer to this connection, so `db`
    // is declared first and destroyed last. The statements are declared after the transaction and
    // are gone before it ends on an early return.
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    // Stays empty for a plain upsert, which is a single statement and atomic by itself.
    std::optional<Transaction> transaction;
    if (sharing_rows) {
        auto begun = Transaction::begin(*db);
        if (!begun) return std::move(begun).take_error();
        // Moving empties the source's pointer, so the end of `begun` does not roll back the
        // transaction that has just started.
        transaction.emplace(std::move(*begun));
    }
    auto statement = db->prepare(UPSERT_READY);
    if (!statement) return std::move(statement).take_error();
    // The nine arguments are bound by position and must follow ?1 to ?9 in UPSERT_READY.
    if (auto status =
            statement->run(record.scan_id, record.relative_path, record.cache_path,
                           record.content_type, record.size_bytes, record.source_size_bytes,
                           record.source_modified_at, record.generated_at, record.orientation);
        !status) {
        return std::move(status).take_error();
    }
    if (sharing_rows) {
        // There is no condition on the scan, so rows of other scans that name the file are updated
        // too. The row just written also matches and receives the values it already has. The
        // source's size and time are left alone, since they describe each row's own original.
        auto others = db->prepare(
            "UPDATE thumbnails SET content_type = ?1, size_bytes = ?2, generated_at = ?3 "
            "WHERE cache_path = ?4 AND status = 'ready'");
        if (!others) return std::move(others).take_error();
        if (auto status = others->run(record.content_type, record.size_bytes, record.generated_at,
                                      record.cache_path);
            !status) {
            return std::move(status).take_error();
        }
        // A failure before this point returns without a commit, and the transaction's destructor
        // then undoes the upsert as well, so the sharing rows do not disagree about the file.
        if (auto status = transaction->commit(); !status) return std::move(status).take_error();
    }
    return record;
}

}  // namespace

util::Result<std::optional<LocalThumbnailRecord>> thumbnail_record(
    const std::filesystem::path& app_data_dir, const std::string& scan_id,
    const std::string& relative_path) {
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    // `*db` is a Database, so this calls the overload below and not this function again.
    return thumbnail_record(*db, scan_id, relative_path);
}

// For callers that already hold a connection, so that the read can take part in their transaction.
util::Result<std::optional<LocalThumbnailRecord>> thumbnail_record(
    Database& db, const std::string& scan_id, const std::string& relative_path) {
    auto statement = db.prepare(select_thumbnails("scan_id = ?1 AND relative_path = ?2"));
    if (!statement) return std::move(statement).take_error();
    if (auto status = statement->query(scan_id, relative_path); !status) {
        return std::move(status).take_error();
    }
    // Scan id and relative path are the key on which the upserts resolve conflicts, so at most one
    // row can match.
    return first_row<LocalThumbnailRecord>(*statement, row_to_thumbnail_record);
}

// Paths without a row are left out and the order of the input is not kept, so callers must match
// the records by relative path. An error in one chunk discards what the earlier chunks gave.
util::Result<std::vector<LocalThumbnailRecord>> thumbnail_records(
    const std::filesystem::path& app_data_dir, const std::string& scan_id,
    const std::vector<std::string>& relative_paths) {
    std::vector<LocalThumbnailRecord> records;
    if (relative_paths.empty()) return records;
    // Each path once: one IN list answers a path once, but two chunks would answer it twice.
    std::vector<std::string> paths;
    paths.reserve(relative_paths.size());
    // The set holds views into the caller's strings, which stay in place for the whole call, so
    // the texts are copied only into `paths`.
    std::unordered_set<std::string_view> seen;
    for (const std::string& path : relative_paths) {
        // `second` is true only for the first insertion of a path, so the first occurrence is kept
        // and the order stays that of the input.
        if (seen.insert(path).second) paths.push_back(path);
    }
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    // The scan id takes one parameter of each statement.
    const std::size_t chunk = MAX_STATEMENT_PARAMETERS - 1;
    std::optional<Statement> statement;
    // Zero stands for no statement yet. A chunk holds at least one path, so the first pass always
    // prepares one.
    std::size_t prepared_for = 0;
    for (std::size_t begin = 0; begin < paths.size(); begin += chunk) {
        const std::size_t end = std::min(paths.size(), begin + chunk);
        // A statement fits only the number of placeholders it was prepared with, so a new one is
        // needed when the chunk size changes. With a maximum of 1000 parameters, 2100 paths make
        // chunks of 999, 999 and 102, and only the first and the third prepare.
        if (end - begin != prepared_for) {
            auto prepared = db->prepare(select_thumbnails("scan_id = ? AND relative_path IN (" +
                                                          placeholder_list(end - begin) + ")"));
            if (!prepared) return std::move(prepared).take_error();
            statement.emplace(std::move(*prepared));
            prepared_for = end - begin;
        }
        if (auto status = bind_texts(*statement, &scan_id, paths, begin, end); !status) {
            return std::move(status).take_error();
        }
        auto rows = collect_rows<LocalThumbnailRecord>(*statement, row_to_thumbnail_record);
        if (!rows) return std::move(rows).take_error();
        std::move(rows->begin(), rows->end(), std::back_inserter(records));
    }
    return records;
}

// Adds or replaces the row for this scan and path. Other rows that name the same cache path are
// left as they are; upsert_rewritten_thumbnail_record is the variant that updates them too.
util::Result<LocalThumbnailRecord> upsert_thumbnail_record(
    const std::filesystem::path& app_data_dir, const std::string& scan_id,
    const std::string& relative_path, const std::string& cache_path,
    const std::string& content_type, std::int64_t size_bytes, std::int64_t source_size_bytes,
    const std::optional<std::string>& source_modified_at,
    std::optional<std::uint16_t> orientation) {
    return write_ready_row(
        app_data_dir,
        ready_record(scan_id, relative_path, cache_path, content_type, size_bytes,
                     source_size_bytes, source_modified_at, orientation),
        false);
}

// For a cache file that was written again in place: path, source details and orientation come from
// `row`, while the content type and the size are new and the time is the present. The row's old
// status and error are not taken over.
util::Result<LocalThumbnailRecord> upsert_rewritten_thumbnail_record(
    const std::filesystem::path& app_data_dir, const LocalThumbnailRecord& row,
    const std::string& content_type, std::int64_t size_bytes) {
    return write_ready_row(
        app_data_dir,
        ready_record(row.scan_id, row.relative_path, row.cache_path, content_type, size_bytes,
                     row.source_size_bytes, row.source_modified_at, row.orientation),
        true);
}

// Records a result without a thumbnail. The cache path is emptied and the size set to 0, so a row
// that was ready no longer refers to its file. The status is stored as given, without a check
// against known values.
util::Result<LocalThumbnailRecord> upsert_thumbnail_status(
    const std::filesystem::path& app_data_dir, const std::string& scan_id,
    const std::string& relative_path, const std::string& status,
    const std::optional<std::string>& error_message, std::int64_t source_size_bytes,
    const std::optional<std::string>& source_modified_at) {
    LocalThumbnailRecord record{
        scan_id,           relative_path,      std::string(), std::string(), 0,
        source_size_bytes, source_modified_at, status,        error_message, util::rfc3339_now(),
        std::nullopt};
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    auto statement = db->prepare(UPSERT_STATUS);
    if (!statement) return std::move(statement).take_error();
    // The order follows ?1 to ?7 in UPSERT_STATUS, not the order of the record's fields; the empty
    // texts and the 0 are literals there.
    if (auto ran = statement->run(record.scan_id, record.relative_path, record.source_size_bytes,
                                  record.source_modified_at, record.status, record.error_message,
                                  record.generated_at);
        !ran) {
        return std::move(ran).take_error();
    }
    return record;
}

// Removes only rows, not the cached files. A caller that needs their paths must ask
// thumbnail_cache_paths_for_scan first, because they cannot be found here afterwards. A scan
// without rows counts as success.
util::Status delete_thumbnail_records(const std::filesystem::path& app_data_dir,
                                      const std::string& scan_id) {
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    auto statement = db->prepare("DELETE FROM thumbnails WHERE scan_id = ?1");
    if (!statement) return std::move(statement).take_error();
    return statement->run(scan_id);
}

// Several rows can name one file, so DISTINCT gives each path once. Rows written by
// upsert_thumbnail_status have an empty path and are left out.
util::Result<std::vector<std::string>> thumbnail_cache_paths_for_scan(
    const std::filesystem::path& app_data_dir, const std::string& scan_id) {
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    auto statement = db->prepare(
        "SELECT DISTINCT cache_path FROM thumbnails WHERE scan_id = ?1 AND cache_path != ''");
    if (!statement) return std::move(statement).take_error();
    if (auto status = statement->query(scan_id); !status) return std::move(status).take_error();
    // Both returns spell out the Result type because a lambda's return type is deduced and an
    // error and a string would not agree.
    return collect_rows<std::string>(*statement, [](const Statement& statement) {
        Row row(statement);
        std::string path = row.text(0);
        if (!row.ok()) return util::Result<std::string>(row.error());
        return util::Result<std::string>(std::move(path));
    });
}

// Gives the ready rows with the largest thumbnails first; the order among equal sizes is not
// fixed.
util::Result<std::vector<LocalThumbnailRecord>> ready_thumbnail_records_for_scan(
    const std::filesystem::path& app_data_dir, const std::string& scan_id) {
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    auto statement = db->prepare(
        select_thumbnails("scan_id = ?1 AND status = 'ready' ORDER BY size_bytes DESC"));
    if (!statement) return std::move(statement).take_error();
    if (auto status = statement->query(scan_id); !status) return std::move(status).take_error();
    return collect_rows<LocalThumbnailRecord>(*statement, row_to_thumbnail_record);
}

// Gives the part of `cache_paths` that at least one row still names, whatever its scan or status.
// A path missing from the set had no row when its chunk was read.
util::Result<std::unordered_set<std::string>> referenced_thumbnail_cache_paths(
    const std::filesystem::path& app_data_dir, const std::vector<std::string>& cache_paths) {
    std::unordered_set<std::string> referenced;
    if (cache_paths.empty()) return referenced;
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    // Unlike thumbnail_records this needs no pass to remove duplicates: a path that turns up in
    // two chunks is found twice, but the set keeps it once.
    for (std::size_t begin = 0; begin < cache_paths.size(); begin += CACHE_PATH_QUERY_CHUNK) {
        const std::size_t end = std::min(cache_paths.size(), begin + CACHE_PATH_QUERY_CHUNK);
        auto statement =
            db->prepare("SELECT DISTINCT cache_path FROM thumbnails WHERE cache_path IN (" +
                        placeholder_list(end - begin) + ")");
        if (!statement) return std::move(statement).take_error();
        if (auto status = bind_texts(*statement, nullptr, cache_paths, begin, end); !status) {
            return std::move(status).take_error();
        }
        for (;;) {
            auto more = statement->next();
            if (!more) return std::move(more).take_error();
            if (!*more) break;
            Row row(*statement);
            std::string path = row.text(0);
            if (!row.ok()) return row.error();
            referenced.insert(std::move(path));
        }
    }
    return referenced;
}

// The target's entries must be saved before this call, since the statement joins against them;
// without them it copies nothing. The order of the sources matters because an existing row is not
// replaced: if two sources hold a usable row for a.jpg, the first one's is copied and the count
// rises by 1, not 2.
util::Result<std::uint64_t> copy_reusable_thumbnail_records(
    const std::filesystem::path& app_data_dir, const std::vector<std::string>& source_scan_ids,
    const std::string& target_scan_id) {
    if (source_scan_ids.empty()) return std::uint64_t{0};
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    std::uint64_t copied = 0;
    // One atomic statement per source; earlier sources stay copied if a later one fails.
    for (const std::string& source_scan_id : source_scan_ids) {
        auto statement = db->prepare(COPY_REUSABLE);
        if (!statement) return std::move(statement).take_error();
        if (auto status = statement->run(target_scan_id, source_scan_id); !status) {
            return std::move(status).take_error();
        }
        // SQLite reports the rows of the latest INSERT, UPDATE or DELETE on this connection, so
        // the count must be read before the next write. Rows skipped by DO NOTHING are not
        // included.
        copied += static_cast<std::uint64_t>(sqlite3_changes64(db->handle()));
    }
    return copied;
}

}  // namespace catalogue
