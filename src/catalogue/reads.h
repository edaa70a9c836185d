// The plain reads of the catalogue: saved sessions, one session by id, every entry of a scan,
// and the direct children of one folder for the browser.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/records.h"
#include "catalogue/sqlite.h"
#include "scanner/scan_records.h"
#include "util/result.h"

namespace catalogue {

// Most recently saved first, by datetime(saved_at); unreadable times last. The command
// list_catalogue_scan_sessions.
util::Result<std::vector<CatalogueScanSession>> list_scan_sessions(
    const std::filesystem::path& app_data_dir);

// A root path as the library compares roots: backslashes as slashes, no trailing slash ("/"
// for nothing left), lower-cased.
std::string normalized_root_path(std::string_view path);

// Whether a saved scan has `root_path` for its root, compared as normalized_root_path does.
util::Result<bool> is_saved_scan_root(const std::filesystem::path& app_data_dir,
                                      std::string_view root_path);

// Runs on the caller's connection; no session is not an error.
util::Result<std::optional<CatalogueScanSession>> session_by_id(Database& db,
                                                                const std::string& scan_id);

// A stretch of a scan's entries: those after `after_path`, at most `limit` of them. A reader of
// a drive-sized scan takes it a page at a time instead of one reply of hundreds of megabytes.
struct ScanEntriesPage {
    std::optional<std::string> after_path;
    std::optional<std::uint64_t> limit;
};

// Ordered by relative path in byte order. The command list_catalogue_scan_entries.
util::Result<std::vector<scanner::ScanEntry>> list_scan_entries(
    const std::filesystem::path& app_data_dir, const std::string& scan_id,
    const ScanEntriesPage& page = {});

// Folders first, then by SQLite's lower() of the name; "" lists the top level like ".".
util::Result<std::vector<CatalogueEntry>> list_folder_children(
    const std::filesystem::path& app_data_dir, const std::string& scan_id,
    const std::string& folder_path);

// The command: arguments scanId, folderPath.
util::Result<std::vector<CatalogueEntry>> list_catalogue_folder_children(
    const std::filesystem::path& app_data_dir, const std::string& scan_id,
    const std::string& folder_path);

}  // namespace catalogue
