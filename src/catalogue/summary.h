// The overview of one saved scan: its storage breakdown with percentages and the totals of its
// likely duplicates, read from the rows written when the scan was saved.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "catalogue/records.h"
#include "util/result.h"

namespace catalogue {

// None when no saved scan has the id. The command get_catalogue_scan_summary.
util::Result<std::optional<CatalogueScanSummary>> get_scan_summary(
    const std::filesystem::path& app_data_dir, const std::string& scan_id);

}  // namespace catalogue
