// Deleting and clearing. clear_scans deletes the sessions first (the cascade takes every row of
// an existing scan), then each other table, so rows left by a missing scan go too.
#include "catalogue/delete_scans.h"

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

util::Status clear_scans(const std::filesystem::path& app_data_dir) {
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    return db->execute(
        "DELETE FROM scan_sessions; DELETE FROM entries; DELETE FROM folder_stats;"
        " DELETE FROM storage_categories; DELETE FROM duplicate_groups; DELETE FROM thumbnails;"
        " DELETE FROM thumbnail_progress; DELETE FROM scan_errors;");
}

}  // namespace catalogue
