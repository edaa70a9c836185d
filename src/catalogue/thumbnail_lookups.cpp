// What the thumbnail work reads of a saved scan: the session (for its root), one entry as
// catalogued, and the files whose extension it can handle. Only the stored extension is
// lower-cased (SQLite's LOWER, A to Z); the given extensions must already be lower case.
#include <utility>

#include "catalogue/collect_rows.h"
#include "catalogue/connection.h"
#include "catalogue/reads.h"
#include "catalogue/thumbnail_records.h"

namespace catalogue {

util::Result<std::optional<scanner::ScanEntry>> scan_entry(
    const std::filesystem::path& app_data_dir, const std::string& scan_id,
    const std::string& relative_path) {
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    std::string sql = "SELECT ";
    sql += SCAN_ENTRY_COLUMNS;
    sql += " FROM entries WHERE scan_id = ?1 AND relative_path = ?2";
    sql += SESSION_STILL_SAVED;
    auto statement = db->prepare(sql);
    if (!statement) return std::move(statement).take_error();
    if (auto status = statement->query(scan_id, relative_path); !status) {
        return std::move(status).take_error();
    }
    return first_row<scanner::ScanEntry>(*statement, row_to_scan_entry);
}

util::Result<std::optional<CatalogueScanSession>> scan_session(
    const std::filesystem::path& app_data_dir, const std::string& scan_id) {
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    return session_by_id(*db, scan_id);
}

util::Result<std::vector<scanner::ScanEntry>> list_scan_thumbnail_candidates(
    const std::filesystem::path& app_data_dir, const std::string& scan_id,
    const std::vector<std::string>& extensions) {
    if (extensions.empty()) return std::vector<scanner::ScanEntry>();
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    std::string sql = "SELECT ";
    sql += SCAN_ENTRY_COLUMNS;
    sql += " FROM entries WHERE scan_id = ? AND is_directory = 0 AND LOWER(extension) IN (";
    sql += placeholder_list(extensions.size());
    sql += ")";
    sql += SESSION_STILL_SAVED;
    sql += " ORDER BY relative_path ASC";
    auto statement = db->prepare(sql);
    if (!statement) return std::move(statement).take_error();
    statement->clear();
    if (auto status = statement->bind(1, scan_id); !status) return std::move(status).take_error();
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        if (auto status = statement->bind(static_cast<int>(i + 2), extensions[i]); !status) {
            return std::move(status).take_error();
        }
    }
    return collect_rows<scanner::ScanEntry>(*statement, row_to_scan_entry);
}

}  // namespace catalogue
