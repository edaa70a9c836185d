// Session, entry and folder reads. Each read stops at the first failing row and returns no
// partial list; orderings are SQLite's own (datetime(), lower() of ASCII only, byte order).
#include "catalogue/reads.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "catalogue/collect_rows.h"
#include "catalogue/connection.h"
#include "catalogue/unicode_text.h"

namespace catalogue {

util::Result<std::vector<CatalogueScanSession>> list_scan_sessions(
    const std::filesystem::path& app_data_dir) {
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    std::string sql = "SELECT ";
    sql += SESSION_COLUMNS;
    // datetime() brings times with different offsets to UTC before comparing, so 10:00+02:00 sorts
    // as 08:00. It gives NULL for a text it cannot read, and SQLite ranks NULL below every value,
    // hence last in descending order. It works in whole seconds, so sessions saved within the same
    // second have no set order.
    sql += " FROM scan_sessions ORDER BY datetime(saved_at) DESC";
    auto statement = db->prepare(sql);
    if (!statement) return std::move(statement).take_error();
    return collect_rows<CatalogueScanSession>(
        *statement, [](const Statement& row) { return row_to_session_at(row, 0); });
}

// Backslashes are turned first, so that a trailing one is stripped like a slash: "C:\Photos\"
// gives "c:/photos". A text of slashes alone is stripped to nothing and comes back as "/".
std::string normalized_root_path(std::string_view path) {
    std::string slashes(path);
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    while (!slashes.empty() && slashes.back() == '/') slashes.pop_back();
    std::string normalized = unicode_lower(slashes);
    return normalized.empty() ? "/" : normalized;
}

// The saved roots are stored as they were given, so each is normalized here and compared in code;
// SQLite's own lower() would fold ASCII letters only. Reading stops at the first match, and no
// saved scans gives false.
util::Result<bool> is_saved_scan_root(const std::filesystem::path& app_data_dir,
                                      std::string_view root_path) {
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    auto statement = db->prepare("SELECT root_path FROM scan_sessions");
    if (!statement) return std::move(statement).take_error();
    const std::string wanted = normalized_root_path(root_path);
    for (;;) {
        auto row = statement->next();
        if (!row) return std::move(row).take_error();
        if (!*row) return false;
        Row values(*statement);
        const std::string_view saved = values.text_view(0);
        // Checked before the view is used, so a root that could not be read fails the call instead
        // of being compared as some other text.
        if (!values.ok()) return values.error();
        if (normalized_root_path(saved) == wanted) return true;
    }
}

// Has three outcomes: an error when the read fails, an empty optional when no row has the id, and
// the session otherwise. update_scan_metadata turns the empty one into its own message.
util::Result<std::optional<CatalogueScanSession>> session_by_id(Database& db,
                                                                const std::string& scan_id) {
    std::string sql = "SELECT ";
    sql += SESSION_COLUMNS;
    sql += " FROM scan_sessions WHERE id = ?1";
    auto statement = db.prepare(sql);
    if (!statement) return std::move(statement).take_error();
    if (auto status = statement->query(scan_id); !status) return std::move(status).take_error();
    auto found = statement->next();
    if (!found) return std::move(found).take_error();
    if (!*found) return std::optional<CatalogueScanSession>();
    auto session = row_to_session_at(*statement, 0);
    if (!session) return std::move(session).take_error();
    return std::optional<CatalogueScanSession>(std::move(session).value());
}

// To read on, a caller passes the last relative_path of one page as after_path of the next. The
// page starts from a key and not from a row count, so nothing is repeated or skipped between
// pages. A limit of 0 gives an empty list.
util::Result<std::vector<scanner::ScanEntry>> list_scan_entries(
    const std::filesystem::path& app_data_dir, const std::string& scan_id,
    const ScanEntriesPage& page) {
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    std::string sql = "SELECT ";
    sql += SCAN_ENTRY_COLUMNS;
    // The primary key (scan_id, relative_path) serves the order and the page's start.
    sql += " FROM entries WHERE scan_id = ?1";
    // Entry rows can outlive their session until finish_entry_purges removes them; this condition
    // keeps such rows out of the result.
    sql += SESSION_STILL_SAVED;
    // Without after_path the text has no ?2, but ?3 keeps its number and SQLite counts parameters
    // up to the highest one. The three values can therefore be bound in the same way in both
    // cases, with ?2 unused.
    if (page.after_path) sql += " AND relative_path > ?2";
    sql += " ORDER BY relative_path ASC LIMIT ?3";
    auto statement = db->prepare(sql);
    if (!statement) return std::move(statement).take_error();
    // LIMIT -1 is none; a limit past the signed range is none too.
    const std::int64_t limit = page.limit && *page.limit <= static_cast<std::uint64_t>(INT64_MAX)
                                   ? static_cast<std::int64_t>(*page.limit)
                                   : -1;
    if (auto status = statement->query(scan_id, page.after_path.value_or(""), limit); !status) {
        return std::move(status).take_error();
    }
    return collect_rows<scanner::ScanEntry>(*statement, row_to_scan_entry);
}

util::Result<std::vector<CatalogueEntry>> list_folder_children(
    const std::filesystem::path& app_data_dir, const std::string& scan_id,
    const std::string& folder_path) {
    // Entries at the top level carry "." as their parent_path, so the empty path has to be turned
    // into that to match them.
    const std::string parent = folder_path.empty() ? std::string(".") : folder_path;
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    std::string sql = "SELECT ";
    sql += CATALOGUE_ENTRY_COLUMNS;
    sql +=
        " FROM entries e LEFT JOIN folder_stats f"
        " ON f.scan_id = e.scan_id AND f.relative_path = e.relative_path"
        " WHERE e.scan_id = ?1 AND e.parent_path = ?2";
    sql += SESSION_STILL_SAVED;
    // is_directory is 1 for folders, so descending order puts them first. lower() folds ASCII
    // only, so "É" and "é" sort apart.
    sql += " ORDER BY e.is_directory DESC, lower(e.file_name) ASC";
    auto statement = db->prepare(sql);
    if (!statement) return std::move(statement).take_error();
    if (auto status = statement->query(scan_id, parent); !status) {
        return std::move(status).take_error();
    }
    return collect_rows<CatalogueEntry>(*statement, row_to_entry);
}

// Only forwards, so the command and the callers within the program get the same rows in the same
// order.
util::Result<std::vector<CatalogueEntry>> list_catalogue_folder_children(
    const std::filesystem::path& app_data_dir, const std::string& scan_id,
    const std::string& folder_path) {
    return list_folder_children(app_data_dir, scan_id, folder_path);
}

}  // namespace catalogue
