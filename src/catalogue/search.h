// Catalogue search by name or path, within one saved scan or across all of them, never more
// than 100 matches at a time. The search index answers it where it is in step; otherwise SQLite
// ranks the matches in one statement. Both give the same rows in the same order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/records.h"
#include "catalogue/sqlite.h"
#include "util/result.h"

namespace catalogue {

inline constexpr std::uint64_t MAX_SEARCH_RESULTS = 100;

// 0 gives 1; anything above 100 gives 100.
std::uint64_t effective_search_limit(std::uint64_t limit);

// Folders first; then exact name, name prefix, name contains, path only; across scans the most
// recently saved scan next; then shallower, then shorter paths. "%" and "_" in the query keep
// their LIKE meaning. Letters match in any case, non-ASCII ones included (the stored names are
// folded with the full Unicode lower-case mapping, like the query). The command
// search_catalogue_entries.
// The search's one statement. Within one scan: ?1 scan id, ?2 "%text%", ?3 text, ?4 "text%",
// ?5 limit; across scans the same without the scan id (?1 to ?4), with the session columns after
// the entry's. Needs unicode_fold on the connection.
std::string search_statement_sql(bool within_one_scan);

// Registers unicode_fold(text) on `db`.
util::Status register_unicode_fold(Database& db);

util::Result<std::vector<CatalogueSearchMatch>> search_entries(
    const std::filesystem::path& app_data_dir, const std::optional<std::string>& scan_id,
    const std::string& query, std::uint64_t limit);

}  // namespace catalogue
