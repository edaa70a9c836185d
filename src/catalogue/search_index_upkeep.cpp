// Keeping the search index in step with the saved scans and the schema.
#include "catalogue/search_index.h"

#include <cstdio>
#include <utility>

namespace catalogue {

namespace {

util::Result<std::int64_t> single_integer(Database& db, const char* sql) {
    auto statement = db.prepare(sql);
    if (!statement) return std::move(statement).take_error();
    auto more = statement->next();
    if (!more) return std::move(more).take_error();
    if (!*more) return std::int64_t{-1};
    return static_cast<std::int64_t>(sqlite3_column_int64(statement->handle(), 0));
}

struct StaleScan {
    std::string id;
    std::string saved_at;
};

// Sessions whose index is missing or was built for another save; every session when the schema
// changed since the index was last checked.
util::Result<std::vector<StaleScan>> stale_scans(Database& db, bool all) {
    std::string sql =
        "SELECT s.id, s.saved_at FROM scan_sessions s LEFT JOIN entry_search_scans x"
        " ON x.scan_id = s.id";
    if (!all) sql += " WHERE x.scan_id IS NULL OR x.saved_at IS NOT s.saved_at";
    sql += " ORDER BY s.id";
    auto statement = db.prepare(sql);
    if (!statement) return std::move(statement).take_error();
    std::vector<StaleScan> stale;
    for (;;) {
        auto more = statement->next();
        if (!more) return std::move(more).take_error();
        if (!*more) break;
        sqlite3_stmt* stmt = statement->handle();
        // A session row of the wrong types cannot be indexed; the statement serves it.
        if (sqlite3_column_type(stmt, 0) != SQLITE_TEXT ||
            sqlite3_column_type(stmt, 1) != SQLITE_TEXT) {
            continue;
        }
        Row row(*statement);
        StaleScan scan{row.text(0), row.text(1)};
        if (!row.ok()) return row.error();
        stale.push_back(std::move(scan));
    }
    return stale;
}

util::Status build_scan_index(Database& db, const StaleScan& scan) {
    auto statement = db.prepare(
        "SELECT rowid, is_directory, relative_path, file_name, extension FROM entries"
        " WHERE scan_id = ?1");
    if (!statement) return std::move(statement).take_error();
    if (auto status = statement->query(scan.id); !status) return status;
    SearchIndexBuilder builder;
    for (;;) {
        auto more = statement->next();
        if (!more) return std::move(more).take_error();
        if (!*more) break;
        sqlite3_stmt* stmt = statement->handle();
        SearchSource source;
        source.rowid = sqlite3_column_int64(stmt, 0);
        const int extension_type = sqlite3_column_type(stmt, 4);
        if (sqlite3_column_type(stmt, 1) != SQLITE_INTEGER ||
            sqlite3_column_type(stmt, 2) != SQLITE_TEXT ||
            sqlite3_column_type(stmt, 3) != SQLITE_TEXT ||
            (extension_type != SQLITE_TEXT && extension_type != SQLITE_NULL)) {
            source.is_directory = -1;  // not modelled: the builder gives the scan up
            builder.add(source);
            continue;
        }
        source.is_directory = sqlite3_column_int64(stmt, 1);
        const auto text_at = [stmt](int column) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            return std::string_view(text != nullptr ? text : "",
                                    static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
        };
        source.relative_path = text_at(2);
        source.file_name = text_at(3);
        if (extension_type == SQLITE_TEXT) source.extension = text_at(4);
        builder.add(source);
    }
    return builder.write(db, scan.id, scan.saved_at);
}

util::Status record_schema_version(Database& db) {
    auto version = single_integer(db, "PRAGMA schema_version");
    if (!version) return std::move(version).take_error();
    auto statement = db.prepare(
        "INSERT OR REPLACE INTO entry_search_schema (id, schema_version) VALUES (1, ?1)");
    if (!statement) return std::move(statement).take_error();
    return statement->run(*version);
}

util::Result<bool> schema_changed(Database& db) {
    auto recorded = single_integer(db, "SELECT schema_version FROM entry_search_schema");
    if (!recorded) return std::move(recorded).take_error();
    auto current = single_integer(db, "PRAGMA schema_version");
    if (!current) return std::move(current).take_error();
    return *recorded != *current;
}

util::Result<bool> has_duplicate_index(Database& db) {
    auto found = single_integer(
        db,
        "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'idx_entries_relative_path'");
    if (!found) return std::move(found).take_error();
    return *found == 1;
}

}  // namespace

util::Result<bool> search_index_schema_in_step(Database& db) {
    auto changed = schema_changed(db);
    if (!changed) return std::move(changed).take_error();
    return !*changed;
}

util::Status record_search_index_schema(Database& db) {
    return record_schema_version(db);
}

util::Status build_search_index_from_entries(Database& db, const std::string& scan_id,
                                             const std::string& saved_at) {
    return build_scan_index(db, StaleScan{scan_id, saved_at});
}

util::Status bring_search_index_in_step(Database& db) {
    // The checks first, outside any transaction: on a file in step nothing is written.
    {
        auto duplicate = has_duplicate_index(db);
        if (!duplicate) return std::move(duplicate).take_error();
        auto changed = schema_changed(db);
        if (!changed) return std::move(changed).take_error();
        if (!*duplicate && !*changed) {
            auto stale = stale_scans(db, false);
            if (!stale) return std::move(stale).take_error();
            if (stale->empty()) return {};
        }
    }
    // Immediate: two connections must not both decide to build. A file another connection is
    // writing is left for a later open; until then the search runs the statement.
    if (auto status = db.execute("BEGIN IMMEDIATE"); !status) {
        if ((sqlite3_extended_errcode(db.handle()) & 0xFF) == SQLITE_BUSY) return {};
        return status;
    }
    const auto fail = [&db](util::Status status) {
        (void)db.execute("ROLLBACK");
        return status;
    };
    // The build reads whole scans: a page cache of the delete's size while it runs.
    auto cache = single_integer(db, "PRAGMA cache_size");
    if (!cache) return fail(std::move(cache).take_error());
    if (auto status = db.execute("PRAGMA cache_size = -262144"); !status) {
        return fail(std::move(status));
    }
    struct RestoreCache {
        Database& db;
        std::int64_t size;
        ~RestoreCache() {
            (void)db.execute(("PRAGMA cache_size = " + std::to_string(size)).c_str());
        }
    } restore_cache{db, *cache};
    auto duplicate = has_duplicate_index(db);
    if (!duplicate) return fail(std::move(duplicate).take_error());
    if (*duplicate) {
        if (auto status = db.execute("DROP INDEX IF EXISTS idx_entries_relative_path"); !status) {
            return fail(std::move(status));
        }
    }
    auto changed = schema_changed(db);
    if (!changed) return fail(std::move(changed).take_error());
    auto stale = stale_scans(db, *changed);
    if (!stale) return fail(std::move(stale).take_error());
    for (std::size_t i = 0; i < stale->size(); ++i) {
        std::fprintf(stderr, "Updating the catalogue's search index: scan %zu of %zu\n", i + 1,
                     stale->size());
        std::fflush(stderr);
        if (auto status = build_scan_index(db, (*stale)[i]); !status) {
            return fail(std::move(status));
        }
    }
    if (auto status = record_schema_version(db); !status) return fail(std::move(status));
    if (auto status = db.execute("COMMIT"); !status) return fail(std::move(status));
    return {};
}

}  // namespace catalogue
