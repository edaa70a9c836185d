// Scan summary: a percent is bytes / indexed total * 100 in doubles, division first, so 1 and 2
// bytes give 33.33333333333333 and 66.66666666666666; a zero total gives 0 for every category.
#include "catalogue/summary.h"

#include <utility>
#include <vector>

#include "catalogue/connection.h"
#include "catalogue/reads.h"

namespace catalogue {

namespace {

// Adds up total_bytes over the scan's category rows. storage_breakdown divides by this figure, so
// both must be given the same scan id.
util::Result<std::uint64_t> indexed_total(Database& db, const std::string& scan_id) {
    auto statement = db.prepare(SUMMARY_INDEXED_TOTAL_SQL);
    if (!statement) return std::move(statement).take_error();
    if (auto status = statement->query(scan_id); !status) return std::move(status).take_error();
    auto more = statement->next();
    if (!more) return std::move(more).take_error();
    // An aggregate without GROUP BY yields one row even when nothing matches, and COALESCE turns
    // its NULL sum into 0. A scan without categories therefore gets its 0 from the row below, and
    // this return is only a fallback.
    if (!*more) return std::uint64_t{0};
    Row row(*statement);
    const std::uint64_t total = row.u64(0);
    if (!row.ok()) return row.error();
    return total;
}

util::Result<std::vector<CatalogueStorageCategory>> storage_breakdown(Database& db,
                                                                      const std::string& scan_id,
                                                                      std::uint64_t total) {
    auto statement = db.prepare(SUMMARY_CATEGORIES_SQL);
    if (!statement) return std::move(statement).take_error();
    if (auto status = statement->query(scan_id); !status) return std::move(status).take_error();
    std::vector<CatalogueStorageCategory> categories;
    for (;;) {
        auto more = statement->next();
        if (!more) return std::move(more).take_error();
        if (!*more) break;
        Row row(*statement);
        CatalogueStorageCategory category;
        category.key = row.text(0);
        category.color_key = category.key;
        category.label = row.text(1);
        category.bytes = row.u64(2);
        category.file_count = row.u64(3);
        // A failed read leaves an empty value behind instead of stopping, so the row is judged
        // here, before its bytes go into the percent and the category into the list.
        if (!row.ok()) return row.error();
        // Both operands become doubles first because integer division would cut 1 of 3 bytes to 0.
        // The zero test keeps 0 / 0 from giving NaN.
        category.percent =
            total == 0 ? 0.0
                       : static_cast<double>(category.bytes) / static_cast<double>(total) * 100.0;
        categories.push_back(std::move(category));
    }
    return categories;
}

// Reads one row of sums over the scan's duplicate groups: a group of 3 files of 10 bytes adds 30
// to the bytes, 3 to the files and 1 to the groups. The wasted bytes are added up as stored, not
// worked out here.
util::Result<CatalogueDuplicateSummary> duplicate_totals(Database& db, const std::string& scan_id) {
    auto statement = db.prepare(SUMMARY_DUPLICATE_TOTALS_SQL);
    if (!statement) return std::move(statement).take_error();
    if (auto status = statement->query(scan_id); !status) return std::move(status).take_error();
    CatalogueDuplicateSummary summary;
    auto more = statement->next();
    if (!more) return std::move(more).take_error();
    if (!*more) return summary;
    Row row(*statement);
    summary.duplicate_bytes = row.u64(0);
    summary.duplicate_file_count = row.u64(1);
    summary.duplicate_group_count = row.u64(2);
    summary.duplicate_wasted_bytes = row.u64(3);
    if (!row.ok()) return row.error();
    return summary;
}

}  // namespace

util::Result<std::optional<CatalogueScanSummary>> get_scan_summary(
    const std::filesystem::path& app_data_dir, const std::string& scan_id) {
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    auto session = session_by_id(*db, scan_id);
    if (!session) return std::move(session).take_error();
    // This test must come before the sums: they answer 0 for an unknown scan id, which would look
    // like a saved but empty scan.
    if (!session->has_value()) return std::optional<CatalogueScanSummary>();
    auto total = indexed_total(*db, scan_id);
    if (!total) return std::move(total).take_error();
    auto breakdown = storage_breakdown(*db, scan_id, *total);
    if (!breakdown) return std::move(breakdown).take_error();
    auto duplicates = duplicate_totals(*db, scan_id);
    if (!duplicates) return std::move(duplicates).take_error();
    CatalogueScanSummary summary;
    summary.session = std::move(**session);
    summary.duplicate_summary = *duplicates;
    // The categories are summed before the next line moves their vector away.
    for (const auto& category : *breakdown) summary.indexed_bytes += category.bytes;
    summary.storage_breakdown = std::move(breakdown).value();
    return std::optional<CatalogueScanSummary>(std::move(summary));
}

}  // namespace catalogue
