// Opening the catalogue and bringing its schema up to date. The creation batch is made only of
// conditional statements and the migrations test each column first, so on a current file the
// schema step writes nothing. No transaction wraps it: what was created before a failure stays.
#include "catalogue/connection.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "catalogue/search_index.h"
#include "util/os_error.h"

namespace catalogue {

// Opens the catalogue database, creates or upgrades its tables and indexes, and offers a fast way
// to empty the tables that hang off the sessions when a removal takes every session. Opening runs
// in a fixed order: folder, file, connection settings, then schema, with the search index brought
// in step last. The fast removal first proves that no row of another scan would be lost, then
// works with foreign keys off inside one write transaction and turns them on again when its object
// is destroyed. Schema changes that keep rowids carry the search index's in-step state across, so
// that it need not be treated as stale.
std::string quoted_identifier(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        // An embedded quote is doubled, as SQL requires: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

namespace {

// An existing table is left untouched by IF NOT EXISTS, even when it lacks columns listed here, so
// a column added to this text also needs a row in COLUMN_MIGRATIONS. The unique index allows one
// session per root path.
constexpr const char* SESSIONS_AND_ENTRIES_SQL = R"sql(
CREATE TABLE IF NOT EXISTS scan_sessions (
    id TEXT PRIMARY KEY,
    root_path TEXT NOT NULL,
    scanned_at TEXT NOT NULL,
    saved_at TEXT NOT NULL,
    entries INTEGER NOT NULL,
    files INTEGER NOT NULL,
    folders INTEGER NOT NULL,
    preview_entries_json TEXT NOT NULL,
    skipped_entries INTEGER NOT NULL,
    errors INTEGER NOT NULL,
    total_bytes INTEGER,
    available_bytes INTEGER,
    sync_status TEXT NOT NULL,
    cloud_drive_id TEXT,
    cloud_scan_id TEXT,
    cloud_synced_at TEXT,
    metadata_updated_at TEXT,
    nickname TEXT,
    notes TEXT,
    tags_json TEXT NOT NULL DEFAULT '[]',
    color TEXT,
    client_name TEXT,
    work_type TEXT
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_scan_sessions_root_path ON scan_sessions(root_path);
CREATE TABLE IF NOT EXISTS entries (
    scan_id TEXT NOT NULL,
    relative_path TEXT NOT NULL,
    parent_path TEXT NOT NULL,
    file_name TEXT NOT NULL,
    extension TEXT,
    size_bytes INTEGER NOT NULL,
    modified_at TEXT,
    is_directory INTEGER NOT NULL,
    photo_exif_json TEXT,
    thumbnail_r2_key TEXT,
    thumbnail_content_type TEXT,
    thumbnail_size INTEGER,
    PRIMARY KEY (scan_id, relative_path),
    FOREIGN KEY (scan_id) REFERENCES scan_sessions(id) ON DELETE CASCADE
);
)sql";

// Kept apart from the tables because create_entry_indexes runs the same text after
// drop_entry_indexes. An index added here must also be named in the drop, or it stays in place
// during the bulk write.
constexpr const char* ENTRY_INDEXES_SQL = R"sql(
CREATE INDEX IF NOT EXISTS idx_entries_parent
    ON entries(scan_id, parent_path, is_directory, file_name);
CREATE INDEX IF NOT EXISTS idx_entries_extension ON entries(scan_id, extension);
)sql";

// Each of these tables refers to scan_sessions by a cascading scan_id, the one shape
// referring_tables accepts. A table added with another kind of reference to the sessions makes
// EmptyingRemoval decline for the whole file.
constexpr const char* OTHER_TABLES_SQL = R"sql(
CREATE TABLE IF NOT EXISTS folder_stats (
    scan_id TEXT NOT NULL,
    relative_path TEXT NOT NULL,
    child_count INTEGER NOT NULL,
    total_size_bytes INTEGER NOT NULL,
    PRIMARY KEY (scan_id, relative_path),
    FOREIGN KEY (scan_id) REFERENCES scan_sessions(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS storage_categories (
    scan_id TEXT NOT NULL,
    category_key TEXT NOT NULL,
    label TEXT NOT NULL,
    total_bytes INTEGER NOT NULL,
    file_count INTEGER NOT NULL,
    PRIMARY KEY (scan_id, category_key),
    FOREIGN KEY (scan_id) REFERENCES scan_sessions(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS duplicate_groups (
    scan_id TEXT NOT NULL,
    duplicate_key TEXT NOT NULL,
    name TEXT NOT NULL,
    size_bytes INTEGER NOT NULL,
    count INTEGER NOT NULL,
    wasted_bytes INTEGER NOT NULL,
    paths_json TEXT NOT NULL,
    PRIMARY KEY (scan_id, duplicate_key),
    FOREIGN KEY (scan_id) REFERENCES scan_sessions(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS scan_errors (
    scan_id TEXT NOT NULL,
    position INTEGER NOT NULL,
    path TEXT,
    message TEXT NOT NULL,
    PRIMARY KEY (scan_id, position),
    FOREIGN KEY (scan_id) REFERENCES scan_sessions(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS thumbnails (
    scan_id TEXT NOT NULL,
    relative_path TEXT NOT NULL,
    cache_path TEXT NOT NULL,
    content_type TEXT NOT NULL,
    size_bytes INTEGER NOT NULL,
    source_size_bytes INTEGER NOT NULL,
    source_modified_at TEXT,
    status TEXT NOT NULL DEFAULT 'ready',
    error_message TEXT,
    generated_at TEXT NOT NULL,
    orientation INTEGER,
    PRIMARY KEY (scan_id, relative_path),
    FOREIGN KEY (scan_id) REFERENCES scan_sessions(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_thumbnails_cache_path ON thumbnails(cache_path);
CREATE TABLE IF NOT EXISTS thumbnail_progress (
    scan_id TEXT PRIMARY KEY,
    phase TEXT NOT NULL,
    total_candidates INTEGER NOT NULL,
    processed INTEGER NOT NULL,
    generated INTEGER NOT NULL,
    skipped INTEGER NOT NULL,
    failed INTEGER NOT NULL,
    current_path TEXT,
    updated_at TEXT NOT NULL,
    FOREIGN KEY (scan_id) REFERENCES scan_sessions(id) ON DELETE CASCADE
);
)sql";

// Entry rows of deleted scans still to be removed (delete_scans.h). Not in the batch above: a
// file of an earlier build gets it without its search index going out of step.
constexpr const char* ENTRY_PURGES_SQL =
    "CREATE TABLE IF NOT EXISTS entry_purges (scan_id TEXT PRIMARY KEY)";

// `definition` is pasted after ADD COLUMN. SQLite refuses a NOT NULL column there unless it has a
// default other than null, which is why tags_json and status carry one.
struct ColumnMigration {
    const char* table;
    const char* column;
    const char* definition;
};

// Columns that files created by earlier versions may lack, added in this order.
constexpr ColumnMigration COLUMN_MIGRATIONS[] = {
    {"scan_sessions", "nickname", "TEXT"},
    {"scan_sessions", "metadata_updated_at", "TEXT"},
    {"scan_sessions", "notes", "TEXT"},
    {"scan_sessions", "tags_json", "TEXT NOT NULL DEFAULT '[]'"},
    {"scan_sessions", "color", "TEXT"},
    {"scan_sessions", "client_name", "TEXT"},
    {"scan_sessions", "work_type", "TEXT"},
    {"scan_sessions", "cloud_drive_id", "TEXT"},
    {"scan_sessions", "cloud_scan_id", "TEXT"},
    {"scan_sessions", "cloud_synced_at", "TEXT"},
    {"entries", "thumbnail_r2_key", "TEXT"},
    {"entries", "thumbnail_content_type", "TEXT"},
    {"entries", "thumbnail_size", "INTEGER"},
    {"thumbnails", "status", "TEXT NOT NULL DEFAULT 'ready'"},
    {"thumbnails", "error_message", "TEXT"},
    {"thumbnails", "orientation", "INTEGER"},
    {"entries", "photo_exif_json", "TEXT"},
};

// SQLite matches table names without regard to ASCII case, and a REFERENCES clause keeps the
// spelling it was written with, so "Scan_Sessions" has to count as scan_sessions.
bool same_table_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
               return lower(x) == lower(y);
           });
}

// The tables whose rows refer to a session, read from the file itself so that a table another
// build added is not missed. Nothing when one refers otherwise than by a cascading scan_id or
// when another table refers to one of them: the removal then takes the cascade.
util::Result<std::optional<std::vector<std::string>>> referring_tables(Database& db) {
    // Gives one row for each column of each foreign key. The ordering by table name is relied on
    // below to drop repeats.
    auto statement = db.prepare(
        "SELECT m.name, f.\"table\", f.\"from\", f.\"to\", f.on_delete FROM sqlite_master m"
        " JOIN pragma_foreign_key_list(m.name) f WHERE m.type = 'table' ORDER BY m.name");
    if (!statement) return std::move(statement).take_error();
    std::vector<std::string> tables;
    std::vector<std::string> parents;
    for (;;) {
        auto more = statement->next();
        if (!more) return std::move(more).take_error();
        if (!*more) break;
        Row row(*statement);
        std::string name = row.text(0);
        std::string parent = row.text(1);
        std::string from = row.text(2);
        std::optional<std::string> to = row.optional_text(3);
        std::string on_delete = row.text(4);
        if (!row.ok()) return row.error();
        // References to other tables are only collected here. Whether they matter is known once
        // the full list of session tables has been read.
        if (!same_table_name(parent, "scan_sessions")) {
            parents.push_back(std::move(parent));
            continue;
        }
        // `to` is null when the REFERENCES clause names no column and so means the parent's
        // primary key, which is id.
        if (from != "scan_id" || (to && *to != "id") || on_delete != "CASCADE") {
            return std::optional<std::vector<std::string>>();
        }
        // Rows of one table are adjacent, so comparing with the last name is enough to list a
        // table once.
        if (tables.empty() || tables.back() != name) tables.push_back(std::move(name));
    }
    // Emptying a table that another one refers to would leave that other table's rows pointing at
    // nothing, since foreign keys are off at that time.
    for (const std::string& parent : parents) {
        for (const std::string& table : tables) {
            if (same_table_name(parent, table)) return std::optional<std::vector<std::string>>();
        }
    }
    return std::optional<std::vector<std::string>>(std::move(tables));
}

// Binds `first` and `second` (kept alive by the caller) to as many of ?1 and ?2 as `stmt` has.
util::Status bind_up_to_two(Database& db, sqlite3_stmt* stmt, const std::string* first,
                            const std::string* second) {
    // SQLite rejects a bind past the last parameter, so a statement with only ?1, or none, skips
    // the rest. The text is not copied, so both strings must outlive the stepping of the
    // statement.
    const int parameters = sqlite3_bind_parameter_count(stmt);
    int rc = SQLITE_OK;
    if (first && parameters >= 1) {
        rc = sqlite3_bind_text(stmt, 1, first->data(), static_cast<int>(first->size()),
                               SQLITE_STATIC);
    }
    if (rc == SQLITE_OK && second && parameters >= 2) {
        rc = sqlite3_bind_text(stmt, 2, second->data(), static_cast<int>(second->size()),
                               SQLITE_STATIC);
    }
    if (rc != SQLITE_OK) return util::fail(engine_error(db.handle()));
    return {};
}

// True when the first column of the first row is not zero, so it serves SELECT EXISTS and SELECT
// count(*) alike. No row means false, and a failure is returned as an error, never as false.
util::Result<bool> exists(Database& db, const std::string& sql, const std::string* first,
                          const std::string* second) {
    auto statement = db.prepare(sql);
    if (!statement) return std::move(statement).take_error();
    if (auto status = bind_up_to_two(db, statement->handle(), first, second); !status) {
        return std::move(status).take_error();
    }
    auto more = statement->next();
    if (!more) return std::move(more).take_error();
    return *more && sqlite3_column_int64(statement->handle(), 0) != 0;
}

// Whether the sessions `filter` selects are every session and every row of `tables` is theirs:
// no scan_id below the first of their ids, between two of them or above the last.
util::Result<bool> removal_takes_every_row(Database& db, const std::vector<std::string>& tables,
                                           const char* filter, const std::string& first,
                                           const std::string& second) {
    // A filter that yields NULL does not select its row, and NOT NULL is still NULL, so without
    // coalesce such a session would be missed here. With it the session counts as kept and the
    // answer is false.
    auto kept =
        exists(db,
               std::string("SELECT EXISTS (SELECT 1 FROM scan_sessions WHERE NOT coalesce(") +
                   filter + ", 0))",
               &first, &second);
    if (!kept) return kept;
    if (*kept) return false;
    auto statement =
        db.prepare(std::string("SELECT id FROM scan_sessions WHERE ") + filter + " ORDER BY id");
    if (!statement) return std::move(statement).take_error();
    if (auto status = bind_up_to_two(db, statement->handle(), &first, &second); !status) {
        return std::move(status).take_error();
    }
    std::vector<std::string> ids;
    for (;;) {
        auto more = statement->next();
        if (!more) return std::move(more).take_error();
        if (!*more) break;
        // A TEXT primary key in SQLite can still hold NULL or a blob. The range tests below bind
        // text, so such an id makes the answer false.
        if (sqlite3_column_type(statement->handle(), 0) != SQLITE_TEXT) return false;
        Row row(*statement);
        ids.push_back(row.text(0));
        if (!row.ok()) return row.error();
    }
    // Without ids there is no bound to compare with: the loop would find nothing and wrongly
    // report that the tables may be emptied.
    if (ids.empty()) return false;
    for (const std::string& table : tables) {
        const std::string from =
            "SELECT EXISTS (SELECT 1 FROM " + quoted_identifier(table) + " WHERE ";
        // For ids a and c the three gaps are below a, between a and c, and above c. A row in one
        // of them belongs to no selected session. In the tables created here scan_id leads the
        // primary key, so a gap can be tested by an index seek instead of a full scan.
        for (std::size_t gap = 0; gap <= ids.size(); ++gap) {
            const std::string* low = gap > 0 ? &ids[gap - 1] : nullptr;
            const std::string* high = gap < ids.size() ? &ids[gap] : nullptr;
            std::string sql = from;
            if (low && high) {
                sql += "scan_id > ?1 AND scan_id < ?2)";
            } else {
                sql += low ? "scan_id > ?1)" : "scan_id < ?1)";
            }
            // With both bounds ?1 is the low one and ?2 the high one. With a single bound the
            // statement has only ?1, and the second argument is either null or ignored.
            auto found = exists(db, sql, low ? low : high, high);
            if (!found) return found;
            if (*found) return false;
        }
    }
    return true;
}

}  // namespace

util::Result<std::optional<std::vector<std::string>>> session_referring_tables(Database& db) {
    return referring_tables(db);
}

// Returns none when the quick way does not apply, and the caller then deletes through the cascade.
// The first check runs before any lock is taken, so a removal that does not qualify changes no
// setting and opens no write transaction.
util::Result<std::optional<EmptyingRemoval>> EmptyingRemoval::begin(Database& db,
                                                                    const char* filter,
                                                                    const std::string& first,
                                                                    const std::string& second) {
    auto tables = referring_tables(db);
    if (!tables) return std::move(tables).take_error();
    if (!*tables) return std::optional<EmptyingRemoval>();
    auto whole = removal_takes_every_row(db, **tables, filter, first, second);
    if (!whole) return std::move(whole).take_error();
    if (!*whole) return std::optional<EmptyingRemoval>();
    // Outside any transaction: the pragma does nothing inside one.
    if (auto status = db.execute("PRAGMA foreign_keys = OFF"); !status) {
        return std::move(status).take_error();
    }
    auto transaction = Transaction::begin_immediate(db);
    // No EmptyingRemoval exists yet whose destructor would restore enforcement, so it is turned on
    // by hand here.
    if (!transaction) {
        (void)db.execute("PRAGMA foreign_keys = ON");
        return std::move(transaction).take_error();
    }
    // From here on each early return destroys `removal`, which ends the transaction and turns
    // foreign keys on again.
    EmptyingRemoval removal(db, std::move(*transaction), std::move(**tables));
    // Again under the write lock: another connection may have saved a scan since.
    whole = removal_takes_every_row(db, removal.tables_, filter, first, second);
    if (!whole) return std::move(whole).take_error();
    if (!*whole) return std::optional<EmptyingRemoval>();
    return std::optional<EmptyingRemoval>(std::move(removal));
}

EmptyingRemoval::EmptyingRemoval(EmptyingRemoval&& other) noexcept
    : db_(other.db_),
      transaction_(std::move(other.transaction_)),
      tables_(std::move(other.tables_)) {
    // The moved-from object must not switch enforcement on when it is destroyed. Moving out of an
    // optional leaves it engaged, so its transaction is cleared explicitly as well.
    other.db_ = nullptr;
    other.transaction_.reset();
}

EmptyingRemoval::~EmptyingRemoval() {
    transaction_.reset();
    if (db_ != nullptr) (void)db_->execute("PRAGMA foreign_keys = ON");
}

// Empties only the referring tables; the rows of scan_sessions are not touched here. No cascade
// runs with foreign keys off, so the caller must remove the sessions itself before commit. The
// names come from the file, hence the quoting. The first failure stops the loop, with the earlier
// deletes still uncommitted.
util::Status EmptyingRemoval::empty_tables() {
    for (const std::string& table : tables_) {
        // No WHERE: SQLite frees the table's and its indexes' pages whole.
        if (auto status = db_->execute(("DELETE FROM " + quoted_identifier(table)).c_str());
            !status) {
            return status;
        }
    }
    return {};
}

// Foreign keys stay off after the commit until the object is destroyed, so it should not be kept
// longer than the removal needs.
util::Status EmptyingRemoval::commit() {
    return transaction_->commit();
}

// Passes a found path through unchanged and only puts context in front of an error.
util::Result<std::filesystem::path> resolve_app_data_dir(
    util::Result<std::filesystem::path> from_framework) {
    if (!from_framework) {
        return util::fail("Could not resolve app data folder: " + from_framework.error());
    }
    return from_framework;
}

util::Result<Database> open_connection(const std::filesystem::path& app_data_dir) {
    std::error_code ec;
    // A folder that already exists is no error, so this also serves later starts.
    std::filesystem::create_directories(app_data_dir, ec);
    if (ec) {
        return util::fail("Could not create app data folder " + app_data_dir.string() + ": " +
                          util::os_error_text(ec.value()));
    }
    auto db = Database::open(app_data_dir / CATALOGUE_FILE_NAME);
    if (!db) return db;
    // Debian's SQLite allows far more host parameters than the documented one-statement limit
    // that callers rely on (32,765 paths plus the scan id); hold every build to the same bound.
    sqlite3_limit(db->handle(), SQLITE_LIMIT_VARIABLE_NUMBER, MAX_STATEMENT_PARAMETERS);
    // WAL mode is stored in the file, while foreign key enforcement belongs to one connection and
    // has to be set at each opening. Without the latter the ON DELETE CASCADE clauses would do
    // nothing.
    if (auto status = db->execute("PRAGMA journal_mode = WAL"); !status) {
        return std::move(status).take_error();
    }
    if (auto status = db->execute("PRAGMA foreign_keys = ON"); !status) {
        return std::move(status).take_error();
    }
    return db;
}

namespace {

// A schema change that renumbers no row leaves the search index as in step as it was.
util::Status change_keeping_rowids(Database& db, const char* sql) {
    // Asked before the change, because `sql` itself alters the schema. The new schema is recorded
    // only if the index was in step: recording it otherwise would pass off a stale index as
    // current.
    auto in_step = search_index_schema_in_step(db);
    if (!in_step) return std::move(in_step).take_error();
    if (auto status = db.execute(sql); !status) return status;
    return *in_step ? record_search_index_schema(db) : util::Status{};
}

}  // namespace

// Can be run on a new, an old or a current file. After a failure the next run carries on, since
// finished steps are found in place and skipped. Tables come first, then missing columns, then the
// search index.
util::Status initialize_schema(Database& db) {
    for (const char* batch : {SESSIONS_AND_ENTRIES_SQL, ENTRY_INDEXES_SQL, OTHER_TABLES_SQL}) {
        if (auto status = db.execute(batch); !status) return status;
    }
    for (const ColumnMigration& migration : COLUMN_MIGRATIONS) {
        if (auto status =
                ensure_column(db, migration.table, migration.column, migration.definition);
            !status) {
            return status;
        }
    }
    if (auto status = db.execute(SEARCH_INDEX_SCHEMA_SQL); !status) return status;
    auto purges = exists(db, "SELECT count(*) FROM sqlite_master WHERE name = 'entry_purges'",
                         nullptr, nullptr);
    if (!purges) return std::move(purges).take_error();
    // Tested first although the statement is conditional, so that a file which has the table does
    // not have its search index schema recorded again.
    if (!*purges) {
        if (auto status = change_keeping_rowids(db, ENTRY_PURGES_SQL); !status) return status;
    }
    // No statement reads by it, and every write of entries paid for it.
    auto name_index = exists(
        db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'idx_entries_name'",
        nullptr, nullptr);
    if (!name_index) return std::move(name_index).take_error();
    if (*name_index) {
        if (auto status = change_keeping_rowids(db, "DROP INDEX IF EXISTS idx_entries_name");
            !status) {
            return status;
        }
    }
    // Comes last so that it judges the schema as the steps above leave it.
    return bring_search_index_in_step(db);
}

// A rebuild has to index the kept rows again too, so it pays only when they are fewer than the
// written ones: 100 kept against 900 written gives true, 500 against 500 gives false.
bool entry_index_rebuild_pays(double kept_rows, double written_rows) {
    return kept_rows < written_rows;
}

// The result is not a success flag: it tells whether the search index was in step before the drop.
// The caller keeps it and passes it to create_entry_indexes, since dropping the indexes changes
// the schema and the question can no longer be answered afterwards.
util::Result<bool> drop_entry_indexes(Database& db) {
    auto in_step = search_index_schema_in_step(db);
    if (!in_step) return in_step;
    if (auto status = db.execute("DROP INDEX IF EXISTS idx_entries_parent;"
                                 " DROP INDEX IF EXISTS idx_entries_extension;");
        !status) {
        return std::move(status).take_error();
    }
    return in_step;
}

// Second half of the pair with drop_entry_indexes. The caller must not have renumbered rows in
// between, or recording the schema would hide that the search index no longer matches.
util::Status create_entry_indexes(Database& db, bool search_schema_in_step) {
    if (auto status = db.execute(ENTRY_INDEXES_SQL); !status) return status;
    // Rowids are as they were: the search index stays in step if it was.
    if (search_schema_in_step) return record_search_index_schema(db);
    // An index that was already out of step is left unrecorded, for bring_search_index_in_step to
    // deal with.
    return {};
}

// `table`, `column` and `definition` are the fixed texts of COLUMN_MIGRATIONS, never input:
// SQLite cannot bind identifiers.
util::Status ensure_column(Database& db, std::string_view table, std::string_view column,
                           std::string_view definition) {
    std::string info_sql = "PRAGMA table_info(";
    info_sql += table;
    info_sql += ")";
    // A missing table gives no rows and no error here, so the ALTER TABLE below runs and reports
    // the failure.
    auto info = db.prepare(info_sql);
    if (!info) return std::move(info).take_error();
    for (;;) {
        auto more = info->next();
        if (!more) return std::move(more).take_error();
        if (!*more) break;
        Row row(*info);
        // Column 1 of table_info is the column's name; column 0 is its position.
        std::string name = row.text(1);
        if (!row.ok()) return row.error();
        if (name == column) return {};
    }
    // Builds, for example, ALTER TABLE entries ADD COLUMN thumbnail_size INTEGER. Existing rows
    // read the new column as its default, or as NULL without one.
    std::string alter_sql = "ALTER TABLE ";
    alter_sql += table;
    alter_sql += " ADD COLUMN ";
    alter_sql += column;
    alter_sql += " ";
    alter_sql += definition;
    return db.execute(alter_sql.c_str());
}

#if TOLVANE_AUTOMATION
// Stops the process for good at the stage named in the environment variable, and returns at once
// for another stage or when the variable is unset. The line on stderr tells a watching process
// that the point was reached.
void hold_if_asked(const char* stage) {
    const char* hold = std::getenv("TOLVANE_E2E_HOLD_SAVE_AFTER");
    if (hold == nullptr || std::string_view(hold) != stage) return;
    std::fprintf(stderr, "save held after: %s\n", stage);
    std::fflush(stderr);
    // pause returns after a handled signal, so the loop is needed to stay held.
    for (;;) ::pause();
}
#endif

// Returns at once and reports nothing. The thread owns its copy of the path and opens its own
// connection, so it depends on no object of the caller. A passive checkpoint copies what it can
// without waiting for readers or writers, and what it leaves stays in the log.
void checkpoint_in_background(const std::filesystem::path& app_data_dir) {
    // Never creates the file: a catalogue removed meanwhile stays removed.
    std::thread([file = (app_data_dir / CATALOGUE_FILE_NAME).string()] {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 5000);
            sqlite3_exec(db, "PRAGMA wal_checkpoint(PASSIVE)", nullptr, nullptr, nullptr);
        }
        // Runs after a failed open too, since SQLite usually hands out a handle even then. Closing
        // a null handle does nothing.
        sqlite3_close(db);
    }).detach();
}

// Opens and upgrades in one call. open_connection alone leaves the schema as it finds it, so it
// suits a file that has already been through here.
util::Result<Database> open_catalogue(const std::filesystem::path& app_data_dir) {
    auto db = open_connection(app_data_dir);
    if (!db) return db;
    if (auto status = initialize_schema(*db); !status) return std::move(status).take_error();
    return db;
}

}  // namespace catalogue
