// The overview of one saved scan: its storage breakdown with percentages and the totals of its
// likely duplicates, read from the rows written when the scan was saved.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "catalogue/records.h"
#include "util/result.h"

namespace catalogue {

// The statements after the session read, each over ?1 scan id: the indexed total, the
// categories, the duplicate totals.
inline constexpr const char* SUMMARY_INDEXED_TOTAL_SQL =
    "SELECT COALESCE(SUM(total_bytes), 0) FROM storage_categories WHERE scan_id = ?1";
inline constexpr const char* SUMMARY_CATEGORIES_SQL =
    "SELECT category_key, label, total_bytes, file_count FROM storage_categories"
    " WHERE scan_id = ?1 ORDER BY total_bytes DESC";
inline constexpr const char* SUMMARY_DUPLICATE_TOTALS_SQL =
    "SELECT COALESCE(SUM(size_bytes * count), 0), COALESCE(SUM(count), 0), COUNT(*),"
    " COALESCE(SUM(wasted_bytes), 0) FROM duplicate_groups WHERE scan_id = ?1";

// None when no saved scan has the id. The command get_catalogue_scan_summary.
util::Result<std::optional<CatalogueScanSummary>> get_scan_summary(
    const std::filesystem::path& app_data_dir, const std::string& scan_id);

}  // namespace catalogue
