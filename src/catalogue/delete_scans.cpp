// Deleting and clearing. clear_scans deletes the sessions first (the cascade takes every row of
// an existing scan), then each other table, so rows left by a missing scan go too.
#include "catalogue/delete_scans.h"

#include <utility>

#include "catalogue/connection.h"

namespace catalogue {

util::Status delete_scan(const std::filesystem::path& app_data_dir, const std::string& scan_id) {
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    if (auto status = db->execute(DELETE_PRAGMAS); !status) return status;
    auto statement = db->prepare(DELETE_SCAN_SQL);
    if (!statement) return std::move(statement).take_error();
    return statement->run(scan_id);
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
