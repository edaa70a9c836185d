// Removing saved scans from the catalogue. The thumbnail cache files of a removed scan are the
// caller's to clean up: the catalogue never touches the cache folder.
#pragma once

#include <filesystem>
#include <string>

#include "util/result.h"

namespace catalogue {

inline constexpr const char* DELETE_SCAN_SQL = "DELETE FROM scan_sessions WHERE id = ?1";

// One statement; the cascading foreign keys take the scan's rows in every other table with it
// (the only scan empties those tables whole). An unknown id deletes nothing and succeeds.
util::Status delete_scan(const std::filesystem::path& app_data_dir, const std::string& scan_id);

// Empties all eight tables, each statement committing on its own; stops at the first failure.
util::Status clear_scans(const std::filesystem::path& app_data_dir);

}  // namespace catalogue
