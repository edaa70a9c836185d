/*
 * Checks the figures a scan summary reports: storage categories with their percentages, the
 * indexed total, and the duplicate totals. The fixture saves two empty scans and its tests then
 * insert category or duplicate rows by SQL, which lets them choose numbers that no real files have
 * to produce. Rows given to the second scan show that a summary counts its own scan alone. The
 * last test goes the whole way instead, from saved entries to the finished summary.
 */
#include "catalogue/summary.h"

#include <gtest/gtest.h>

#include "catalogue/save_scan.h"
#include "fixture.h"

namespace {

using catalogue_test::exec;
using catalogue_test::file;
using catalogue_test::folder;
using catalogue_test::open_db;
using catalogue_test::scan_of;
using testing_support::TempFolder;

class ScanSummary : public ::testing::Test {
  protected:
    // Both scans are imported without entries, so a category or duplicate row found later was put
    // there by the test. They also have to exist before rows can be added in their name.
    void SetUp() override {
        for (const char* id : {"s1", "s2"}) {
            auto saved = catalogue::import_catalogue_scan(temp.path(), id,
                                                          scan_of(std::string("/") + id, {}), "p");
            ASSERT_TRUE(saved) << saved.error();
        }
    }
    // The values go in by position, so the statement depends on the column order of the table.
    // Keys are pasted into the SQL unescaped and must hold no apostrophe. The label is derived
    // from the key, "a" giving "L-a", so that a test can tell the two apart.
    void categories(const std::string& scan_id,
                    std::initializer_list<std::pair<const char*, std::uint64_t>> rows) {
        auto db = open_db(temp.path());
        for (const auto& [key, bytes] : rows) {
            exec(db, "INSERT INTO storage_categories VALUES ('" + scan_id + "', '" + key +
                         "', 'L-" + key + "', " + std::to_string(bytes) + ", 1)");
        }
    }
    // Tells apart a failed read and a scan that isn't there, recording either as a failure. The
    // default summary returned then keeps the caller from dereferencing an empty result.
    catalogue::CatalogueScanSummary summary_of(const std::string& scan_id) {
        auto summary = catalogue::get_scan_summary(temp.path(), scan_id);
        EXPECT_TRUE(summary) << summary.error();
        EXPECT_TRUE(summary && summary->has_value());
        return summary && summary->has_value() ? **summary : catalogue::CatalogueScanSummary{};
    }
    TempFolder temp;
};

// Not finding the scan is no error: the call succeeds and the optional inside it is empty.
TEST_F(ScanSummary, UnknownScanGivesNone) {
    auto summary = catalogue::get_scan_summary(temp.path(), "missing");
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_FALSE(summary->has_value());
}

// Totals over no rows must come out as 0 instead of a missing value, and the JSON text fixes both
// the names and the order of the keys.
TEST_F(ScanSummary, EmptyScanGivesZeros) {
    auto summary = summary_of("s1");
    EXPECT_EQ(summary.session.id, "s1");
    EXPECT_TRUE(summary.storage_breakdown.empty());
    EXPECT_EQ(summary.indexed_bytes, 0u);
    std::string json;
    catalogue::write_json(json, summary.duplicate_summary);
    EXPECT_EQ(json, R"({"duplicateBytes":0,"duplicateFileCount":0,"duplicateFolderCount":0,)"
                    R"("duplicateFolderGroupCount":0,"duplicateFolderWastedBytes":0,)"
                    R"("duplicateGroupCount":0,"duplicateWastedBytes":0})");
}

// The share is taken first and multiplied by 100 afterwards: 1 / 3 * 100 gives 33.33333333333333
// in doubles, whereas 100 / 3 would end in 36. Rows go in smallest first and must come out largest
// first. A total of 0 gives 0 percent, not a division by zero.
TEST_F(ScanSummary, PercentsDivideFirstLargestFirst) {
    struct Case {
        std::initializer_list<std::pair<const char*, std::uint64_t>> rows;
        std::vector<double> percents;
        std::uint64_t indexed;
    };
    const Case cases[] = {
        {{{"images", 7}}, {100.0}, 7},
        {{{"a", 1}, {"b", 3}}, {75.0, 25.0}, 4},
        {{{"a", 1}, {"b", 2}}, {66.66666666666666, 33.33333333333333}, 3},
        {{{"a", 0}, {"b", 0}}, {0.0, 0.0}, 0},
    };
    for (const auto& c : cases) {
        auto db = open_db(temp.path());
        // Empties the table for both scans, since the loop adds rows under the same scan ids again
        // on its next turn.
        exec(db, "DELETE FROM storage_categories");
        categories("s1", c.rows);
        // If these 1000 bytes leaked into s1, the first case would report 1007 indexed bytes
        // instead of 7.
        categories("s2", {{"other", 1000}});
        auto summary = summary_of("s1");
        ASSERT_EQ(summary.storage_breakdown.size(), c.percents.size());
        EXPECT_EQ(summary.indexed_bytes, c.indexed);
        for (std::size_t i = 0; i < c.percents.size(); ++i) {
            const auto& category = summary.storage_breakdown[i];
            EXPECT_EQ(category.percent, c.percents[i]) << i;  // exact: the order of operations
            EXPECT_EQ(category.color_key, category.key);
            EXPECT_EQ(category.label, "L-" + category.key);
        }
    }
}

// Size times file count gives the duplicate bytes, 10 * 3 + 4 * 2 = 38, and the wasted bytes add
// up as 20 + 4 = 24. The s2 row reuses the key k1, so the key alone can't select the rows.
TEST_F(ScanSummary, DuplicateTotalsOfTheScanOnly) {
    auto db = open_db(temp.path());
    exec(db,
         "INSERT INTO duplicate_groups VALUES ('s1', 'k1', 'a', 10, 3, 20, '[]'),"
         " ('s1', 'k2', 'b', 4, 2, 4, '[]'), ('s2', 'k1', 'c', 1000, 2, 1000, '[]')");
    const auto totals = summary_of("s1").duplicate_summary;
    EXPECT_EQ(totals.duplicate_bytes, 38u);
    EXPECT_EQ(totals.duplicate_file_count, 5u);
    EXPECT_EQ(totals.duplicate_group_count, 2u);
    EXPECT_EQ(totals.duplicate_wasted_bytes, 24u);
    EXPECT_EQ(totals.duplicate_folder_count, 0u);
    EXPECT_EQ(totals.duplicate_folder_group_count, 0u);
    EXPECT_EQ(totals.duplicate_folder_wasted_bytes, 0u);
}

// The two pictures hold 20 of 25 bytes, hence 80 percent, and notes.txt the other 20. Being a
// duplicate pair of 10 bytes each, the pictures count 20 duplicate bytes, of which one copy, 10,
// is wasted.
TEST(ScanSummaryOfSavedScan, TotalsMatchTheScan) {
    TempFolder temp;
    auto saved = catalogue::import_catalogue_scan(
        temp.path(), "s1",
        scan_of("/r", {folder("."), folder("x"), folder("y"), file("x/a.jpg", 10),
                       file("y/a.jpg", 10), file("notes.txt", 5)}),
        "p");
    ASSERT_TRUE(saved) << saved.error();
    auto summary = catalogue::get_scan_summary(temp.path(), "s1");
    ASSERT_TRUE(summary && summary->has_value());
    const auto& value = **summary;
    EXPECT_EQ(value.indexed_bytes, 25u);
    ASSERT_EQ(value.storage_breakdown.size(), 2u);
    EXPECT_EQ(value.storage_breakdown[0].key, "images");
    EXPECT_EQ(value.storage_breakdown[0].percent, 80.0);
    EXPECT_EQ(value.storage_breakdown[0].file_count, 2u);
    EXPECT_EQ(value.storage_breakdown[1].percent, 20.0);
    EXPECT_EQ(value.duplicate_summary.duplicate_bytes, 20u);
    EXPECT_EQ(value.duplicate_summary.duplicate_file_count, 2u);
    EXPECT_EQ(value.duplicate_summary.duplicate_group_count, 1u);
    EXPECT_EQ(value.duplicate_summary.duplicate_wasted_bytes, 10u);
    // The session read back must equal the one the import returned, not just share its id.
    EXPECT_EQ(value.session, *saved);
}

}  // namespace
