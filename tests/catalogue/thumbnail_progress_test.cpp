// Stored job progress, failure records and storage summaries over a catalogue of three scans.
#include <gtest/gtest.h>

#include "catalogue/fixture.h"
#include "catalogue/save_scan.h"
#include "catalogue/thumbnail_records.h"

namespace {

using namespace catalogue_test;
using testing_support::TempFolder;

// Holds three scans without entries. Progress and thumbnail rows name a scan, so the scans have to
// be saved first, while the files those rows speak of need not exist in them.
class ThumbnailProgressTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* id : {"one", "two", "three"}) {
            auto saved = catalogue::import_catalogue_scan(
                dir(), id, scan_of(std::string("/Volumes/") + id, {}), "local");
            ASSERT_TRUE(saved) << saved.error();
        }
    }

    // A row with a chosen generated_at, so that the order is the test's own.
    void row(const std::string& scan_id, const std::string& path, const std::string& status,
             const std::string& generated_at, std::int64_t size = 0) {
        auto db = open_db(dir());
        // The insert goes around the catalogue's own write functions, which take no generated_at.
        // Each row gets the error text "why", a ready one too, and values are pasted in unescaped,
        // so they must not contain apostrophes.
        exec(db,
             "INSERT INTO thumbnails (scan_id, relative_path, cache_path, content_type, "
             "size_bytes, source_size_bytes, status, error_message, generated_at) VALUES ('" +
                 scan_id + "', '" + path + "', '', '', " + std::to_string(size) + ", 1, '" +
                 status + "', 'why', '" + generated_at + "')");
    }

    const std::filesystem::path& dir() const { return temp_.path(); }

    TempFolder temp_;
};

// Only the file name is searched, so the dot in the folder Day.2 gives clip no extension. A
// leading dot does count, as .DS_Store shows, while a dot with nothing after it gives none.
// Lower-casing covers ASCII letters only: the É in JPÉG stays as it is.
TEST(FailureExtension, IsTheLowerCasedTextAfterTheLastDotOfTheFileName) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Shoots/A001.CR3", "cr3"}, {"Shoots/Day.2/clip", std::nullopt},
        {"notes.", std::nullopt},   {"cache/.DS_Store", "ds_store"},
        {"archive.tar.GZ", "gz"},   {".", std::nullopt},
        {"README", std::nullopt},   {"Ünï.JPÉG", "jpÉg"},
    };
    for (const auto& [path, extension] : cases) {
        EXPECT_EQ(catalogue::failure_extension(path), extension) << path;
    }
}

// A scan without a report yet reads as an empty optional, not as zeros. The second report replaces
// the first in the same row, and its missing path must clear a/b.jpg instead of leaving it behind.
TEST_F(ThumbnailProgressTest, ProgressKeepsTheLatestReportInFull) {
    auto never = catalogue::thumbnail_progress(dir(), "one");
    ASSERT_TRUE(never) << never.error();
    EXPECT_FALSE(never->has_value());

    // The numbers are total, processed, generated, skipped and failed, in that order; here 3 + 1 +
    // 0 makes up the 4 processed.
    ASSERT_TRUE(catalogue::upsert_thumbnail_progress(dir(), "one", "generating", 10, 4, 3, 1, 0,
                                                     std::string("a/b.jpg")));
    auto latest =
        catalogue::upsert_thumbnail_progress(dir(), "one", "done", 10, 10, 8, 1, 1, std::nullopt);
    ASSERT_TRUE(latest) << latest.error();
    auto stored = catalogue::thumbnail_progress(dir(), "one");
    ASSERT_TRUE(stored) << stored.error();
    ASSERT_TRUE(stored->has_value());
    // What the write returned has to match a later read, so a caller can pass on the returned
    // record without reading again.
    EXPECT_EQ(**stored, *latest);
    EXPECT_FALSE((*stored)->current_path.has_value());
    auto db = open_db(dir());
    EXPECT_EQ(rows(db, "SELECT count(*) FROM thumbnail_progress"), "1\n");

    // The record is built by hand to get a fixed time and a path with quotes, which must come out
    // escaped in the JSON.
    std::string json;
    catalogue::LocalThumbnailProgressRecord record{
        "one", "generating", 10, 4, 3, 1, 0, "a/\"b\".jpg", "2024-03-01T10:00:00+00:00"};
    catalogue::write_json(json, record);
    EXPECT_EQ(json, R"({"scanId":"one","phase":"generating","totalCandidates":10,"processed":4,)"
                    R"("generated":3,"skipped":1,"failed":0,"currentPath":"a/\"b\".jpg",)"
                    R"("updatedAt":"2024-03-01T10:00:00+00:00"})");
}

// The times of b.CR3 and a.jpg differ only by a quarter of a second, and c is a microsecond short
// of a.jpg, so fractions have to take part in the order. The ready row and the row of scan two are
// newer still and must not show up.
TEST_F(ThumbnailProgressTest, FailuresComeNewestFirstUpToTheLimit) {
    row("one", "a.jpg", "failed", "2024-03-01T10:00:00+00:00");
    row("one", "b.CR3", "unsupported", "2024-03-01T10:00:00.250+00:00");
    row("one", "c", "too_large", "2024-03-01T09:59:59.999999+00:00");
    row("one", "d.jpg", "ready", "2024-03-01T11:00:00+00:00");
    row("two", "e.jpg", "failed", "2024-03-01T12:00:00+00:00");

    struct Case {
        std::uint64_t limit;
        std::vector<std::string> paths;
    };
    // A limit of 0 really means no rows here. UINT64_MAX doesn't fit SQLite's signed 64-bit
    // integers, yet must still return all three failures.
    const Case cases[] = {
        {0, {}},
        {1, {"b.CR3"}},
        {1000, {"b.CR3", "a.jpg", "c"}},
        {UINT64_MAX, {"b.CR3", "a.jpg", "c"}},
    };
    for (const auto& c : cases) {
        auto failures = catalogue::thumbnail_failure_records_for_scan(dir(), "one", c.limit);
        ASSERT_TRUE(failures) << failures.error();
        std::vector<std::string> paths;
        for (const auto& failure : *failures) paths.push_back(failure.relative_path);
        EXPECT_EQ(paths, c.paths) << c.limit;
    }

    // The extension in the JSON is "cr3" although the path ends in CR3; the row inserted above has
    // no extension of its own, so it is derived from the path.
    auto first = catalogue::thumbnail_failure_records_for_scan(dir(), "one", 1);
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(first->size(), 1u);
    std::string json;
    catalogue::write_json(json, first->front());
    EXPECT_EQ(json, R"({"scanId":"one","relativePath":"b.CR3","extension":"cr3",)"
                    R"("status":"unsupported","errorMessage":"why",)"
                    R"("generatedAt":"2024-03-01T10:00:00.250+00:00"})");
}

// Of scan one's four rows, only the ready and the failed one are counted; unsupported and
// too_large enter neither count. The 500 bytes come from the ready row.
TEST_F(ThumbnailProgressTest, StorageSummariesCountReadyAndFailedOnly) {
    row("one", "a.jpg", "ready", "2024-03-01T10:00:00+00:00", 500);
    row("one", "b.jpg", "failed", "2024-03-01T10:00:00+00:00");
    row("one", "c.jpg", "unsupported", "2024-03-01T10:00:00+00:00");
    row("one", "d.jpg", "too_large", "2024-03-01T10:00:00+00:00");
    row("two", "a.jpg", "ready", "2024-03-01T10:00:00+00:00", 7);

    // Naming "one" twice gives a single summary, and "three", which has no thumbnail rows, gets
    // none at all. Callers can't pair the results with their ids by position.
    auto summaries = catalogue::thumbnail_storage_summaries(dir(), {"one", "three", "one"});
    ASSERT_TRUE(summaries) << summaries.error();
    ASSERT_EQ(summaries->size(), 1u);
    EXPECT_EQ(summaries->front(), (catalogue::LocalThumbnailStorageSummary{"one", 1, 1, 500}));
    std::string json;
    catalogue::write_json(json, summaries->front());
    EXPECT_EQ(json, R"({"scanId":"one","readyCount":1,"failedCount":1,"totalBytes":500})");

    // The failure list is wider than the failed count: it also holds the unsupported and too_large
    // rows, 3 against 1.
    auto failures = catalogue::thumbnail_failure_records_for_scan(dir(), "one", 50);
    ASSERT_TRUE(failures) << failures.error();
    EXPECT_EQ(failures->size(), 3u);

    auto both = catalogue::thumbnail_storage_summaries(dir(), {"two", "one"});
    ASSERT_TRUE(both) << both.error();
    EXPECT_EQ(both->size(), 2u);
}

}  // namespace
