// The thumbnail row store over a catalogue of three saved scans: row transitions, the copy of
// still-valid rows into a new scan, the chunked reference test and the foreign-key message the
// thumbnail work relies on.
#include "catalogue/thumbnail_records.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

#include "catalogue/fixture.h"
#include "catalogue/save_scan.h"

namespace {

using catalogue::LocalThumbnailRecord;
using namespace catalogue_test;
using testing_support::TempFolder;

// Compared as a whole, not by prefix, so both the catalogue's lead-in and SQLite's own wording are
// fixed here.
constexpr const char* FOREIGN_KEY_FAILED =
    "Catalogue database error: FOREIGN KEY constraint failed";
// The modification time the helpers store by default. Entries that file() builds without a time
// must carry the same value, or the copy test would find same.jpg changed.
constexpr const char* MTIME = "2024-03-01T10:00:00Z";

class ThumbnailRecordsTest : public ::testing::Test {
  protected:
    // "new" starts without entries; the copy test saves it again with its own. Thumbnail rows may
    // name paths that the scan doesn't list, which several tests below make use of.
    void SetUp() override {
        save("old", "/Volumes/Old", {file("a.jpg", 100), file("b.jpg", 100, std::nullopt)});
        save("older", "/Volumes/Older", {file("a.jpg", 100)});
        save("new", "/Volumes/New", {});
    }

    // Also used to save again under an id already taken, which gives that scan a new set of
    // entries.
    void save(const std::string& id, const std::string& root,
              std::vector<scanner::ScanEntry> entries) {
        auto saved =
            catalogue::import_catalogue_scan(dir(), id, scan_of(root, std::move(entries)), "local");
        ASSERT_TRUE(saved) << saved.error();
    }

    // Writes a finished thumbnail. Leaving out the orientation is not neutral: it is passed on as
    // none and clears a value stored earlier. A failed write is recorded and answered with an
    // empty record, so later comparisons fail instead of crashing.
    LocalThumbnailRecord ready(const std::string& scan_id, const std::string& path,
                               const std::string& cache_path, std::int64_t size = 10,
                               std::int64_t source_size = 100,
                               std::optional<std::string> source_modified_at = MTIME,
                               std::optional<std::uint16_t> orientation = std::nullopt) {
        auto record =
            catalogue::upsert_thumbnail_record(dir(), scan_id, path, cache_path, "image/jpeg", size,
                                               source_size, source_modified_at, orientation);
        EXPECT_TRUE(record) << record.error();
        return record ? *record : LocalThumbnailRecord{};
    }

    // Writes a row that has a status word but no image. The source size and time are the same as
    // the defaults of ready, so the two helpers can overwrite each other's row without changing
    // what it says about the source.
    LocalThumbnailRecord status(const std::string& scan_id, const std::string& path,
                                const std::string& word,
                                std::optional<std::string> error = "decode failed") {
        auto record =
            catalogue::upsert_thumbnail_status(dir(), scan_id, path, word, error, 100, MTIME);
        EXPECT_TRUE(record) << record.error();
        return record ? *record : LocalThumbnailRecord{};
    }

    // Gives the rows as text, with bars between columns, ∅ for NULL and nothing for an empty
    // string, so that the two can be told apart. Sorting by scan and path, which must not be left
    // to the database, keeps the text stable.
    std::string table(const std::string& columns =
                          "scan_id, relative_path, cache_path, "
                          "content_type, size_bytes, status, "
                          "error_message, orientation") {
        auto db = open_db(dir());
        return rows(db, "SELECT " + columns + " FROM thumbnails ORDER BY scan_id, relative_path");
    }

    const std::filesystem::path& dir() const { return temp_.path(); }

    TempFolder temp_;
};

// Runs each change of a row's state and compares three views of it: the raw table, the record the
// last write returned, and a separate read.
TEST_F(ThumbnailRecordsTest, RowTransitions) {
    struct Case {
        const char* name;
        std::function<LocalThumbnailRecord()> steps;  // answers the last write
        const char* row;
    };
    const Case cases[] = {
        {"none to ready", [&] { return ready("old", "a.jpg", "/c/1.jpg", 10, 100, MTIME, 6); },
         "old|a.jpg|/c/1.jpg|image/jpeg|10|ready|∅|6\n"},
        {"none to status", [&] { return status("old", "a.jpg", "failed"); },
         "old|a.jpg|||0|failed|decode failed|∅\n"},
        {"status to ready clears the error",
         [&] {
             // The first write only prepares the row. Its error text must be gone after the
             // second, whose row shows ∅ in that place.
             status("old", "a.jpg", "failed");
             return ready("old", "a.jpg", "/c/1.jpg");
         },
         "old|a.jpg|/c/1.jpg|image/jpeg|10|ready|∅|∅\n"},
        {"ready to status keeps the orientation",
         [&] {
             // A status write empties the cache path and content type and sets the size to 0, yet
             // leaves the orientation 6 in the row. The missing error text is stored as NULL.
             ready("old", "a.jpg", "/c/1.jpg", 10, 100, MTIME, 6);
             return status("old", "a.jpg", "too_large", std::nullopt);
         },
         "old|a.jpg|||0|too_large|∅|6\n"},
        {"an absent orientation clears a stored one",
         [&] {
             // Unlike a status write, a ready write sets the orientation even when none is given,
             // so the 6 becomes NULL.
             ready("old", "a.jpg", "/c/1.jpg", 10, 100, MTIME, 6);
             return ready("old", "a.jpg", "/c/2.jpg", 20);
         },
         "old|a.jpg|/c/2.jpg|image/jpeg|20|ready|∅|∅\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Without this the row left by the previous case would remain, and the "none to" cases
            // would start from an existing row. The inner scope lets go of the connection before
            // the steps write.
            auto db = open_db(dir());
            exec(db, "DELETE FROM thumbnails");
        }
        const LocalThumbnailRecord written = c.steps();
        EXPECT_EQ(table(), c.row);
        auto read = catalogue::thumbnail_record(dir(), "old", "a.jpg");
        ASSERT_TRUE(read) << read.error();
        ASSERT_TRUE(read->has_value());
        // The write answers what it stored; only a kept orientation is not shown.
        LocalThumbnailRecord stored = **read;
        if (written.status != "ready") stored.orientation.reset();
        EXPECT_EQ(written, stored);
        // Times the catalogue makes itself carry a numeric offset, not the Z that MTIME uses.
        EXPECT_NE(written.generated_at.find("+00:00"), std::string::npos) << written.generated_at;
    }
}

// 65536 + 6 is 65542, one more than 16 bits can hold plus the 6; reading it yields the low bits,
// 6, and no error.
TEST_F(ThumbnailRecordsTest, StoredOrientationAboveSixteenBitsKeepsItsLowBits) {
    ready("old", "a.jpg", "/c/1.jpg");
    auto db = open_db(dir());
    exec(db, "UPDATE thumbnails SET orientation = 65536 + 6");
    auto read = catalogue::thumbnail_record(dir(), "old", "a.jpg");
    ASSERT_TRUE(read) << read.error();
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ((*read)->orientation, std::optional<std::uint16_t>(6));

    // A text that isn't a number stays text in the column. Reading it must fail with a catalogue
    // error instead of passing for 0. The rfind with position 0 tests that the message starts with
    // the given words.
    exec(db, "UPDATE thumbnails SET size_bytes = 'ten'");
    auto refused = catalogue::thumbnail_record(dir(), "old", "a.jpg");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind("Catalogue database error: ", 0), 0u) << refused.error();
}

// A job may still be writing when its scan is removed. Thumbnail, status and progress writes then
// fail with the same message, and the counts at the end show that no row was left behind. The
// progress write uses an id that was never saved, which ends the same way.
TEST_F(ThumbnailRecordsTest, WritesForAScanDeletedMeanwhileFailOnTheForeignKey) {
    {
        auto db = open_db(dir());
        exec(db, "DELETE FROM scan_sessions WHERE id = 'old'");
    }
    auto record = catalogue::upsert_thumbnail_record(dir(), "old", "a.jpg", "/c/1.jpg",
                                                     "image/jpeg", 10, 100, MTIME, 6);
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(), FOREIGN_KEY_FAILED);
    auto failed =
        catalogue::upsert_thumbnail_status(dir(), "old", "a.jpg", "failed", "x", 100, MTIME);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), FOREIGN_KEY_FAILED);
    auto progress =
        catalogue::upsert_thumbnail_progress(dir(), "never-saved", "working", 1, 0, 0, 0, 0, {});
    ASSERT_FALSE(progress);
    EXPECT_EQ(progress.error(), FOREIGN_KEY_FAILED);
    auto db = open_db(dir());
    EXPECT_EQ(rows(db, "SELECT count(*) FROM thumbnails"), "0\n");
    EXPECT_EQ(rows(db, "SELECT count(*) FROM thumbnail_progress"), "0\n");
}

// Prepares two ready rows that share one cache file, one row without an image, and a row of
// another scan with the same path a.jpg.
TEST_F(ThumbnailRecordsTest, ListReads) {
    ready("old", "a.jpg", "/c/shared.jpg", 90'000);
    ready("old", "b.jpg", "/c/shared.jpg", 200'000);
    status("old", "c.jpg", "unsupported");
    ready("older", "a.jpg", "/c/other.jpg");

    // A path asked for twice gives one record and an unknown one gives none. The order isn't
    // promised, hence the set; the size is checked apart from it because a set would hide a
    // repeated record.
    auto some = catalogue::thumbnail_records(dir(), "old", {"c.jpg", "a.jpg", "a.jpg", "zz.jpg"});
    ASSERT_TRUE(some) << some.error();
    std::set<std::string> paths;
    for (const auto& record : *some) paths.insert(record.relative_path);
    EXPECT_EQ(some->size(), 2u);
    EXPECT_EQ(paths, (std::set<std::string>{"a.jpg", "c.jpg"}));

    // 200,000 bytes come before 90,000, so sizes are compared as numbers; as text, the 9 would
    // win. The unsupported row c.jpg is left out.
    auto largest_first = catalogue::ready_thumbnail_records_for_scan(dir(), "old");
    ASSERT_TRUE(largest_first) << largest_first.error();
    ASSERT_EQ(largest_first->size(), 2u);
    EXPECT_EQ((*largest_first)[0].relative_path, "b.jpg");
    EXPECT_EQ((*largest_first)[1].relative_path, "a.jpg");

    // The file shared by two rows is listed once, and the row without an image adds no empty path.
    auto cache_paths = catalogue::thumbnail_cache_paths_for_scan(dir(), "old");
    ASSERT_TRUE(cache_paths) << cache_paths.error();
    EXPECT_EQ(*cache_paths, std::vector<std::string>{"/c/shared.jpg"});

    // Deleting a scan's thumbnail rows leaves its progress report and the rows of other scans in
    // place. Reading the cache paths afterwards succeeds with an empty list.
    ASSERT_TRUE(catalogue::upsert_thumbnail_progress(dir(), "old", "done", 3, 3, 2, 0, 1, {}));
    ASSERT_TRUE(catalogue::delete_thumbnail_records(dir(), "old"));
    EXPECT_EQ(table("scan_id, relative_path"), "older|a.jpg\n");
    auto progress = catalogue::thumbnail_progress(dir(), "old");
    ASSERT_TRUE(progress) << progress.error();
    EXPECT_TRUE(progress->has_value());
    auto none = catalogue::thumbnail_cache_paths_for_scan(dir(), "old");
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->empty());
}

// With nothing to look up, these calls must succeed before touching the database. Whether they do
// can be seen because the folder they are given can't be opened or created.
TEST(ThumbnailRecordsEmptyInput, AnswersWithoutOpeningTheCatalogue) {
    TempFolder temp;
    const auto blocked = temp.path() / "a-file";
    std::ofstream(blocked) << "not a folder";
    // A regular file stands where a parent folder is needed, so no catalogue can exist below it.
    const auto dir = blocked / "app";
    auto records = catalogue::thumbnail_records(dir, "old", {});
    ASSERT_TRUE(records) << records.error();
    EXPECT_TRUE(records->empty());
    auto referenced = catalogue::referenced_thumbnail_cache_paths(dir, {});
    ASSERT_TRUE(referenced) << referenced.error();
    EXPECT_TRUE(referenced->empty());
    auto copied = catalogue::copy_reusable_thumbnail_records(dir, {}, "new");
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(*copied, 0u);
    auto summaries = catalogue::thumbnail_storage_summaries(dir, {});
    ASSERT_TRUE(summaries) << summaries.error();
    EXPECT_TRUE(summaries->empty());
    auto candidates = catalogue::list_scan_thumbnail_candidates(dir, "old", {});
    ASSERT_TRUE(candidates) << candidates.error();
    EXPECT_TRUE(candidates->empty());
    // The same folder does fail once the catalogue is really needed.
    EXPECT_FALSE(catalogue::thumbnail_records(dir, "old", {"a.jpg"}));
}

TEST_F(ThumbnailRecordsTest, ReferencedCachePathsAreAskedInChunks) {
    // More paths than one statement may bind: only a chunked test can answer at all.
    std::size_t too_many = 0;
    {
        auto db = open_db(dir());
        // Passing -1 reads the limit without changing it. One more than the limit is the smallest
        // list that can't be bound in a single statement.
        too_many =
            static_cast<std::size_t>(sqlite3_limit(db.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1)) +
            1;
    }
    std::vector<std::string> asked;
    for (std::size_t i = 0; i < too_many; ++i) asked.push_back("/c/" + std::to_string(i) + ".jpg");
    const std::string last = asked.back();
    // Hits lie at the first and last path and at the neighbours 899 and 900, spread over two
    // scans, so a chunk left out or a search confined to one scan would show as a missing path.
    ready("old", "a.jpg", "/c/0.jpg");
    ready("old", "b.jpg", "/c/899.jpg");
    status("old", "c.jpg", "failed");  // names no file
    ready("older", "a.jpg", "/c/900.jpg");
    ready("older", "b.jpg", last);
    // This scan is saved, given a thumbnail and then deleted, so /c/1800.jpg is asked for below
    // but must no longer count as referenced.
    save("gone", "/Volumes/Gone", {});
    ready("gone", "x.jpg", "/c/1800.jpg");
    {
        auto db = open_db(dir());
        exec(db, "DELETE FROM scan_sessions WHERE id = 'gone'");
    }
    const std::unordered_set<std::string> expected = {"/c/0.jpg", "/c/899.jpg", "/c/900.jpg", last};
    // The first round asks for paths 0 to 1800, which takes in the deleted scan's file but not the
    // last path, so that one is removed from the expected set. The second round asks for the full
    // list.
    for (std::size_t count : {std::size_t{1801}, asked.size()}) {
        std::vector<std::string> part(asked.begin(), asked.begin() + count);
        part.push_back("/c/0.jpg");  // repeats are harmless
        auto referenced = catalogue::referenced_thumbnail_cache_paths(dir(), part);
        ASSERT_TRUE(referenced) << referenced.error();
        std::unordered_set<std::string> want = expected;
        if (count == 1801) want.erase(last);
        EXPECT_EQ(*referenced, want) << count;
    }
}

// Each file name says which condition its row tests. A row is copied if it is ready, names a cache
// file, and the new scan lists the path with the same size and time, and has no row for it yet.
TEST_F(ThumbnailRecordsTest, CopiesOnlyRowsStillValidForTheNewScan) {
    // The source rows all record 100 bytes, so 101 makes bigger.jpg a changed file, and a single
    // second does the same for other-time.jpg.
    save("new", "/Volumes/New",
         {file("same.jpg", 100), file("no-time.jpg", 100, std::nullopt),
          file("time-gone.jpg", 100, std::nullopt), file("bigger.jpg", 101),
          file("other-time.jpg", 100, "2024-03-01T10:00:01Z"), file("failed.jpg", 100),
          file("no-cache.jpg", 100), file("kept.jpg", 100), file("both.jpg", 100),
          file("second-only.jpg", 100)});
    ready("old", "same.jpg", "/c/same.jpg", 10, 100, MTIME, 6);
    // No time on both sides counts as equal, so this row is copied. In the next one the row has a
    // time and the new entry has none, which counts as a change.
    ready("old", "no-time.jpg", "/c/no-time.jpg", 10, 100, std::nullopt);
    ready("old", "time-gone.jpg", "/c/time-gone.jpg", 10, 100, MTIME);
    ready("old", "bigger.jpg", "/c/bigger.jpg");
    ready("old", "other-time.jpg", "/c/other-time.jpg");
    status("old", "failed.jpg", "failed");
    ready("old", "no-cache.jpg", "");
    ready("old", "kept.jpg", "/c/old-kept.jpg");
    // Written before the copy, so the new scan already has its own row; the copy must leave its
    // cache path alone.
    ready("new", "kept.jpg", "/c/new-kept.jpg");
    ready("old", "both.jpg", "/c/old-both.jpg");
    ready("old", "not-in-new.jpg", "/c/not-in-new.jpg");
    ready("older", "both.jpg", "/c/older-both.jpg");
    ready("older", "second-only.jpg", "/c/second-only.jpg");

    // The order of the sources matters: both.jpg is valid in each, and the one from "old" wins
    // because it is named first. The 4 copies are same, no-time, both and second-only.
    auto copied = catalogue::copy_reusable_thumbnail_records(dir(), {"old", "older"}, "new");
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(*copied, 4u);
    // The first query shows five rows, the four copies and kept.jpg. The second finds 3 that agree
    // with "old" in their times: second-only.jpg has no row there, and kept.jpg was written
    // separately. It compares the source time with IS because no-time.jpg holds NULL, which =
    // would never match.
    auto db = open_db(dir());
    EXPECT_EQ(rows(db,
                   "SELECT relative_path, cache_path, orientation FROM thumbnails "
                   "WHERE scan_id = 'new' ORDER BY relative_path"),
              "both.jpg|/c/old-both.jpg|∅\n"
              "kept.jpg|/c/new-kept.jpg|∅\n"
              "no-time.jpg|/c/no-time.jpg|∅\n"
              "same.jpg|/c/same.jpg|6\n"
              "second-only.jpg|/c/second-only.jpg|∅\n");
    // Copies keep every column of their source row, generated_at included.
    EXPECT_EQ(rows(db,
                   "SELECT count(*) FROM thumbnails n JOIN thumbnails o ON o.scan_id = 'old' "
                   "AND o.relative_path = n.relative_path AND o.generated_at = n.generated_at "
                   "AND o.source_modified_at IS n.source_modified_at WHERE n.scan_id = 'new'"),
              "3\n");

    // A repeated copy finds rows already in place for all that qualifies, and naming the target
    // among the sources adds nothing, so the answer is 0 and not an error.
    auto again = catalogue::copy_reusable_thumbnail_records(dir(), {"old", "new"}, "new");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, 0u);
}

}  // namespace
