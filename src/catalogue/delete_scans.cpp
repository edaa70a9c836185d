// Deleting and clearing. clear_scans deletes the sessions first (the cascade takes every row of
// an existing scan), then each other table, so rows left by a missing scan go too, and then
// writes the file anew: emptied tables leave their pages in the file, and on them the text of
// the rows (a purge does not zero what it frees), until it is rebuilt. A deleted scan's entry
// rows, a million for a large drive, go after the command has answered: the delete
// removes the session and every other row of the scan at once and names the scan in
// entry_purges in the same transaction, and every reader of entries by scan id asks for the
// session too, so the rows left behind are never read.
#include "catalogue/delete_scans.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "catalogue/connection.h"

namespace catalogue {

namespace {

// Whether the scan holds more entry rows than the other scans together.
util::Result<bool> rebuild_pays(Database& db, const std::string& scan_id) {
    auto counts = db.prepare(
        "SELECT total(CASE WHEN id = ?1 THEN 0 ELSE entries END),"
        " total(CASE WHEN id = ?1 THEN entries ELSE 0 END) FROM scan_sessions");
    if (!counts) return std::move(counts).take_error();
    if (auto status = counts->query(scan_id); !status) return std::move(status).take_error();
    auto more = counts->next();
    if (!more) return std::move(more).take_error();
    return entry_index_rebuild_pays(sqlite3_column_double(counts->handle(), 0),
                                    sqlite3_column_double(counts->handle(), 1));
}

// The session and every row of it but its entries, which are left for finish_entry_purges.
// False when the file's tables refer otherwise than the cascade alone can follow.
util::Result<bool> delete_leaving_entry_rows(Database& db, const std::string& scan_id) {
    auto tables = session_referring_tables(db);
    if (!tables) return std::move(tables).take_error();
    if (!*tables ||
        std::find((*tables)->begin(), (*tables)->end(), "entries") == (*tables)->end()) {
        return false;
    }
    // Outside any transaction: the pragma does nothing inside one.
    if (auto status = db.execute("PRAGMA foreign_keys = OFF"); !status) {
        return std::move(status).take_error();
    }
    struct KeysOnAgain {
        Database& db;
        ~KeysOnAgain() { (void)db.execute("PRAGMA foreign_keys = ON"); }
    } keys_on_again{db};
    auto transaction = Transaction::begin_immediate(db);
    if (!transaction) return std::move(transaction).take_error();
    {
        // Rows of an unknown id stay, as the cascade would leave them.
        auto found = db.prepare("SELECT 1 FROM scan_sessions WHERE id = ?1");
        if (!found) return std::move(found).take_error();
        if (auto status = found->query(scan_id); !status) return std::move(status).take_error();
        auto more = found->next();
        if (!more) return std::move(more).take_error();
        if (!*more) return true;
    }
    for (const std::string& table : **tables) {
        if (table == "entries") continue;
        auto remove = db.prepare("DELETE FROM " + quoted_identifier(table) + " WHERE scan_id = ?1");
        if (!remove) return std::move(remove).take_error();
        if (auto status = remove->run(scan_id); !status) return std::move(status).take_error();
    }
    for (const char* sql :
         {DELETE_SCAN_SQL, "INSERT OR IGNORE INTO entry_purges (scan_id) VALUES (?1)"}) {
        auto statement = db.prepare(sql);
        if (!statement) return std::move(statement).take_error();
        if (auto status = statement->run(scan_id); !status) return std::move(status).take_error();
    }
    if (auto status = transaction->commit(); !status) return std::move(status).take_error();
    return true;
}

util::Status delete_scan_on(Database& db, const std::string& scan_id) {
    // The only scan: every table it reaches is emptied whole.
    auto emptying = EmptyingRemoval::begin(db, "id = ?1", scan_id, scan_id);
    if (!emptying) return std::move(emptying).take_error();
    if (*emptying) {
        if (auto status = (*emptying)->empty_tables(); !status) return status;
        auto statement = db.prepare(DELETE_SCAN_SQL);
        if (!statement) return std::move(statement).take_error();
        if (auto status = statement->run(scan_id); !status) return status;
        return (*emptying)->commit();
    }
    auto deferred = delete_leaving_entry_rows(db, scan_id);
    if (!deferred) return std::move(deferred).take_error();
    if (*deferred) return {};
    auto rebuild = rebuild_pays(db, scan_id);
    if (!rebuild) return std::move(rebuild).take_error();
    if (!*rebuild) {
        auto statement = db.prepare(DELETE_SCAN_SQL);
        if (!statement) return std::move(statement).take_error();
        return statement->run(scan_id);
    }
    // Most of the table goes: the delete keeps only the primary key's index up to date, and the
    // other indexes are built again from what stays, all in one transaction.
    auto transaction = Transaction::begin_immediate(db);
    if (!transaction) return std::move(transaction).take_error();
    auto in_step = drop_entry_indexes(db);
    if (!in_step) return std::move(in_step).take_error();
    auto statement = db.prepare(DELETE_SCAN_SQL);
    if (!statement) return std::move(statement).take_error();
    if (auto status = statement->run(scan_id); !status) return status;
    if (auto status = create_entry_indexes(db, *in_step); !status) return status;
    return transaction->commit();
}

}  // namespace

util::Status delete_scan(const std::filesystem::path& app_data_dir, const std::string& scan_id) {
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    if (auto status = db->execute(DELETE_PRAGMAS); !status) return status;
    auto status = delete_scan_on(*db, scan_id);
    if (status) checkpoint_in_background(app_data_dir);
    return status;
}

util::Status finish_entry_purges(const std::filesystem::path& app_data_dir) {
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    if (auto status = db->execute(DELETE_PRAGMAS); !status) return status;
    auto next = db->prepare("SELECT scan_id FROM entry_purges LIMIT 1");
    if (!next) return std::move(next).take_error();
    // In key order, which is the order saves insert in; never rows of a session saved since.
    auto remove = db->prepare(
        "DELETE FROM entries WHERE rowid IN (SELECT rowid FROM entries WHERE scan_id = ?1"
        " ORDER BY relative_path LIMIT 10000)"
        " AND NOT EXISTS (SELECT 1 FROM scan_sessions WHERE id = ?1)");
    if (!remove) return std::move(remove).take_error();
    auto done = db->prepare("DELETE FROM entry_purges WHERE scan_id = ?1");
    if (!done) return std::move(done).take_error();
    // A short transaction per chunk, then a pause at least as long: a writer waiting meanwhile
    // (SQLite's busy handler retries at up to 100 ms) gets the lock instead of timing out
    // behind one chunk after another.
    for (;;) {
        const auto started = std::chrono::steady_clock::now();
        auto transaction = Transaction::begin_immediate(*db);
        if (!transaction) return std::move(transaction).take_error();
        if (auto status = next->query(); !status) return status;
        auto more = next->next();
        if (!more) return std::move(more).take_error();
        if (!*more) return transaction->commit();
        Row row(*next);
        const std::string scan_id = row.text(0);
        if (!row.ok()) return row.error();
        sqlite3_reset(next->handle());
        if (auto status = remove->run(scan_id); !status) return status;
        if (sqlite3_changes(db->handle()) == 0) {
            if (auto status = done->run(scan_id); !status) return status;
        }
        if (auto status = transaction->commit(); !status) return status;
#if TOLVANE_AUTOMATION
        hold_if_asked("entry purge chunk");
#endif
        std::this_thread::sleep_for(std::max<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(150), std::chrono::steady_clock::now() - started));
    }
}

void finish_entry_purges_in_background(const std::filesystem::path& app_data_dir) {
    std::thread([app_data_dir] {
        // One purge at a time; a later one finds what an earlier one left.
        static std::mutex running;
        const std::lock_guard lock(running);
        // A save may hold the write lock longer than the busy timeout: try again for a while.
        for (int attempt = 0; attempt < 120; ++attempt) {
            // A catalogue removed meanwhile stays removed: opening it would make it again.
            std::error_code ec;
            if (!std::filesystem::exists(app_data_dir / CATALOGUE_FILE_NAME, ec)) return;
            if (finish_entry_purges(app_data_dir)) {
                checkpoint_in_background(app_data_dir);
                return;
            }
            std::this_thread::sleep_for(std::chrono::seconds(5));
        }
    }).detach();
}

bool compact_catalogue(Database& db, std::chrono::milliseconds budget) {
    auto deadline = std::chrono::steady_clock::now() + budget;
    sqlite3_progress_handler(
        db.handle(), 1000,
        [](void* until) {
            const auto& end = *static_cast<std::chrono::steady_clock::time_point*>(until);
            return std::chrono::steady_clock::now() > end ? 1 : 0;
        },
        &deadline);
    const bool vacuumed = static_cast<bool>(db.execute("VACUUM"));
    sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
    if (!vacuumed) return false;
    // The new file's pages sit in the log, behind frames of the old rows: copied back, the file
    // is cut to its new size and the log to nothing. Waiting for readers holds off writers, so
    // no longer than the rewrite may take.
    sqlite3_busy_timeout(db.handle(), static_cast<int>(budget.count()));
    return sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                     nullptr) == SQLITE_OK;
}

void compact_catalogue_in_background(const std::filesystem::path& app_data_dir) {
    std::thread([app_data_dir] {
        static std::mutex running;
        const std::lock_guard lock(running);
        for (int attempt = 0; attempt < 12; ++attempt) {
            // After the writer that stood in the way, whose work may take a while.
            std::this_thread::sleep_for(std::chrono::seconds(5));
            std::error_code ec;
            if (!std::filesystem::exists(app_data_dir / CATALOGUE_FILE_NAME, ec)) return;
            auto db = open_catalogue(app_data_dir);
            if (db && compact_catalogue(*db)) return;
        }
    }).detach();
}

util::Status clear_scans(const std::filesystem::path& app_data_dir) {
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    if (auto status = db->execute(
            "DELETE FROM scan_sessions; DELETE FROM entries; DELETE FROM folder_stats;"
            " DELETE FROM storage_categories; DELETE FROM duplicate_groups; DELETE FROM thumbnails;"
            " DELETE FROM thumbnail_progress; DELETE FROM scan_errors; DELETE FROM entry_purges;");
        !status) {
        return status;
    }
    if (!compact_catalogue(*db)) compact_catalogue_in_background(app_data_dir);
    return {};
}

}  // namespace catalogue
