// The thumbnail-row commands through the dispatcher, over a catalogue in a temporary folder:
// argument handling (defaults, null, wrong types) and the replies' JSON.
#include "lib/thumbnail_record_commands.h"

#include <gtest/gtest.h>

#include "catalogue/fixture.h"
#include "catalogue/save_scan.h"
#include "catalogue/thumbnail_records.h"
#include "lib/commands.h"
#include "support/fake_app.h"

namespace {

using testing_support::Answer;
using testing_support::FakeApp;
using testing_support::make_invocation;

// Each test gets a fresh instance, and so its own folder and catalogue. The scans start without
// thumbnail rows or progress, so a test writes what it needs straight through the catalogue and
// then reads it back through a command.
class ThumbnailRecordCommandsTest : public ::testing::Test {
  protected:
    // The app gets the folder that the direct catalogue calls use, so both sides see the same
    // rows. Every scan holds one file, a.jpg of 100 bytes, and a failed import stops the test
    // before its body runs.
    void SetUp() override {
        app_.data_dir = temp_.path();
        for (const char* id : {"old", "new", "empty"}) {
            auto saved = catalogue::import_catalogue_scan(
                temp_.path(), id,
                catalogue_test::scan_of(std::string("/Volumes/") + id,
                                        {catalogue_test::file("a.jpg", 100)}),
                "local");
            ASSERT_TRUE(saved) << saved.error();
        }
    }

    // The invocation writes its reply into the local answer, which is read as soon as
    // dispatch_command returns, so these commands must reply before then. The checks are EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    Answer invoke(const std::string& command, const std::string& args) {
        Answer answer;
        auto invocation = make_invocation(command, args, answer);
        EXPECT_TRUE(lib::dispatch_command(app_, invocation)) << command;
        EXPECT_TRUE(answer.answered) << command << " " << args;
        return answer;
    }

    // Refused before any work, with a text naming the key and the command.
    void expect_refused(const std::string& command, const std::string& args,
                        const std::string& key) {
        // The key is searched together with its quotes, so a message about "scanIds" does not pass
        // for one about "scanId". The error value must be a JSON string, since get would throw on
        // another type.
        Answer answer = invoke(command, args);
        EXPECT_FALSE(answer.ok) << args;
        const std::string message = answer.value().get<std::string>();
        EXPECT_NE(message.find("\"" + key + "\""), std::string::npos) << message;
        EXPECT_NE(message.find(command), std::string::npos) << message;
    }

    // Declared before app_, so the folder is destroyed after the app that points into it.
    testing_support::TempFolder temp_;
    FakeApp app_;
};

TEST_F(ThumbnailRecordCommandsTest, CopyReusableThumbnailRecords) {
    // 10 is the size of the thumbnail and 100 that of its source. The latter equals the size of
    // a.jpg in both scans, which is what the copy below depends on.
    ASSERT_TRUE(catalogue::upsert_thumbnail_record(temp_.path(), "old", "a.jpg", "/c/a.jpg",
                                                   "image/jpeg", 10, 100,
                                                   std::string("2024-03-01T10:00:00Z"), {}));
    Answer copied = invoke("copy_reusable_thumbnail_records",
                           R"({"sourceScanIds":["old"],"targetScanId":"new"})");
    ASSERT_TRUE(copied.ok) << copied.json;
    EXPECT_EQ(copied.json, "1");
    // The first call has already given "new" its row, so repeating it copies nothing, and naming
    // the target among its own sources adds nothing either.
    Answer again = invoke("copy_reusable_thumbnail_records",
                          R"({"sourceScanIds":["old","new"],"targetScanId":"new"})");
    EXPECT_EQ(again.json, "0");
    // With no sources the answer is a plain 0, even though no scan "x" exists.
    Answer none =
        invoke("copy_reusable_thumbnail_records", R"({"sourceScanIds":[],"targetScanId":"x"})");
    EXPECT_EQ(none.json, "0");

    // A missing key, a string in place of the array and an array with a non-string element are
    // refused alike. In the last case the message names the array's key.
    expect_refused("copy_reusable_thumbnail_records", R"({"sourceScanIds":["old"]})",
                   "targetScanId");
    expect_refused("copy_reusable_thumbnail_records",
                   R"({"sourceScanIds":"old","targetScanId":"new"})", "sourceScanIds");
    expect_refused("copy_reusable_thumbnail_records",
                   R"({"sourceScanIds":[1],"targetScanId":"new"})", "sourceScanIds");
}

TEST_F(ThumbnailRecordCommandsTest, GetLocalThumbnailProgress) {
    // A scan that has no progress row is a success with JSON null, not an error.
    Answer never = invoke("get_local_thumbnail_progress", R"({"scanId":"old"})");
    ASSERT_TRUE(never.ok) << never.json;
    EXPECT_EQ(never.json, "null");

    // After the phase come total 5, processed 2, generated 1, skipped 1 and failed 0, in the order
    // in which the reply lists them.
    auto written = catalogue::upsert_thumbnail_progress(temp_.path(), "old", "generating", 5, 2, 1,
                                                        1, 0, std::string("a.jpg"));
    ASSERT_TRUE(written) << written.error();
    Answer stored = invoke("get_local_thumbnail_progress", R"({"scanId":"old"})");
    ASSERT_TRUE(stored.ok) << stored.json;
    // Comparing the whole text also fixes the order of the keys. The time is not passed in by the
    // test, so the expected text takes it from the row that the write returned.
    EXPECT_EQ(stored.json,
              R"({"scanId":"old","phase":"generating","totalCandidates":5,"processed":2,)"
              R"("generated":1,"skipped":1,"failed":0,"currentPath":"a.jpg","updatedAt":")" +
                  written->updated_at + "\"}");

    expect_refused("get_local_thumbnail_progress", "{}", "scanId");
    expect_refused("get_local_thumbnail_progress", R"({"scanId":null})", "scanId");
}

TEST_F(ThumbnailRecordCommandsTest, ListLocalThumbnailFailuresDefaultsToFifty) {
    {
        // The inner scope ends the test's own database handle before the first command runs.
        auto db = catalogue_test::open_db(temp_.path());
        // The recursive query counts i from 1 to 60 and gives each row its own second: f1.JPG gets
        // 10:00:00 and f60.JPG gets 10:00:59. Sixty rows are more than the default limit, so the
        // cut at 50 shows.
        catalogue_test::exec(
            db,
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
            "INSERT INTO thumbnails (scan_id, relative_path, cache_path, content_type, "
            "size_bytes, source_size_bytes, status, error_message, generated_at) "
            "SELECT 'old', 'f' || i || '.JPG', '', '', 0, 1, 'failed', NULL, "
            "printf('2024-03-01T10:00:%02d+00:00', i - 1) FROM n");
    }
    struct Case {
        const char* args;
        std::size_t count;
    };
    // A missing limit and a null one both mean 50, while 0 is a real limit that gives no rows. A
    // limit of 1000 just returns the 60 there are.
    const Case cases[] = {
        {R"({"scanId":"old"})", 50},
        {R"({"scanId":"old","limit":null})", 50},
        {R"({"scanId":"old","limit":0})", 0},
        {R"({"scanId":"old","limit":1})", 1},
        {R"({"scanId":"old","limit":1000})", 60},
        {R"({"scanId":"empty"})", 0},
    };
    for (const auto& c : cases) {
        Answer answer = invoke("list_local_thumbnail_failures", c.args);
        ASSERT_TRUE(answer.ok) << c.args << " " << answer.json;
        EXPECT_EQ(answer.value().size(), c.count) << c.args;
    }
    // The single row is the one with the latest time. An order by name would not find it, as
    // "f9.JPG" sorts after "f60.JPG". The extension comes back in lower case without its dot, and
    // the NULL message as JSON null.
    Answer one = invoke("list_local_thumbnail_failures", R"({"scanId":"old","limit":1})");
    EXPECT_EQ(one.json,
              R"([{"scanId":"old","relativePath":"f60.JPG","extension":"jpg","status":"failed",)"
              R"("errorMessage":null,"generatedAt":"2024-03-01T10:00:59+00:00"}])");

    // A limit of the wrong kind is refused, not clamped, parsed or rounded. Only null and absence
    // select the default.
    expect_refused("list_local_thumbnail_failures", R"({"scanId":"old","limit":-1})", "limit");
    expect_refused("list_local_thumbnail_failures", R"({"scanId":"old","limit":"5"})", "limit");
    expect_refused("list_local_thumbnail_failures", R"({"scanId":"old","limit":1.5})", "limit");
    expect_refused("list_local_thumbnail_failures", R"({"limit":5})", "scanId");
}

TEST_F(ThumbnailRecordCommandsTest, ListLocalThumbnailStorageSummaries) {
    ASSERT_TRUE(catalogue::upsert_thumbnail_record(temp_.path(), "old", "a.jpg", "/c/a.jpg",
                                                   "image/jpeg", 42, 100, {}, {}));
    // The id given twice yields one summary. A scan without thumbnails and an unknown id are left
    // out instead of being listed with zeros.
    Answer summaries = invoke("list_local_thumbnail_storage_summaries",
                              R"({"scanIds":["old","old","empty","unknown"]})");
    ASSERT_TRUE(summaries.ok) << summaries.json;
    // The 42 bytes are those of the thumbnail itself; the 100 bytes of the source do not count.
    EXPECT_EQ(summaries.json,
              R"([{"scanId":"old","readyCount":1,"failedCount":0,"totalBytes":42}])");
    Answer none = invoke("list_local_thumbnail_storage_summaries", R"({"scanIds":[]})");
    EXPECT_EQ(none.json, "[]");

    // Null is not read as an empty list: it is refused like a missing key.
    expect_refused("list_local_thumbnail_storage_summaries", "{}", "scanIds");
    expect_refused("list_local_thumbnail_storage_summaries", R"({"scanIds":null})", "scanIds");
}

TEST_F(ThumbnailRecordCommandsTest, CatalogueMessagesReachTheInterfaceUnchanged) {
    auto db = catalogue_test::open_db(temp_.path());
    // SQLite stores text that it cannot convert even in a column meant for numbers, so 'many' gets
    // in as the total and the failure comes when the command reads the row.
    catalogue_test::exec(db,
                         "INSERT INTO thumbnail_progress VALUES ('old', 'x', 'many', 0, 0, 0, 0, "
                         "NULL, '2024-03-01T10:00:00+00:00')");
    Answer answer = invoke("get_local_thumbnail_progress", R"({"scanId":"old"})");
    EXPECT_FALSE(answer.ok);
    // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(answer.value().get<std::string>().rfind("Catalogue database error: ", 0), 0u)
        << answer.json;
}

}  // namespace
