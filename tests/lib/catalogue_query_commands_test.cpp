// The catalogue query commands through the dispatcher, and the two compositions that also clean
// the thumbnail cache: deleting one scan and clearing all of them.
#include "lib/catalogue_query_commands.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "catalogue/fixture.h"
#include "catalogue/save_scan.h"
#include "catalogue/thumbnail_records.h"
#include "lib/commands.h"
#include "support/fake_app.h"

namespace {

using catalogue_test::file;
using catalogue_test::folder;
using catalogue_test::open_db;
using catalogue_test::rows;
using catalogue_test::scan_of;
using testing_support::Answer;
using testing_support::FakeApp;
using testing_support::make_invocation;
using testing_support::TempFolder;
namespace fs = std::filesystem;

// The tables that must be empty after every scan has been cleared.
const char* const TABLES[] = {"scan_sessions",      "entries",           "folder_stats",
                              "storage_categories", "duplicate_groups",  "scan_errors",
                              "thumbnails",         "thumbnail_progress"};

// The content is not a real image; the tests only ask whether the file exists.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "jpeg";
}

// Sets or clears the immutable flag; false where the file system or the user cannot.
bool set_immutable(const fs::path& path, bool on) {
    // O_DIRECTORY makes this work on folders only; a plain file gives false.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    // The current flags are read first so that only the immutable bit changes and the others are
    // written back as they were.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// Gives each test a fresh data folder holding three scans with the same file names and sizes, and
// four thumbnail rows that point at three cache files. The shared file has two rows, which is what
// the deletion tests turn on.
class CatalogueQueryCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        // The commands look for the database in the app's data folder, so it has to be the folder
        // the scans are imported into.
        app.data_dir = temp.path();
        cache = temp.path() / "thumbnails" / "v1";
        for (const char* id : {"s1", "s2", "s3"}) {
            auto saved = catalogue::import_catalogue_scan(
                temp.path(), id,
                scan_of(std::string("/") + id,
                        {folder("."), file("shared.jpg", 5), file("own.jpg", 6), file("c.txt", 1)}),
                "p");
            ASSERT_TRUE(saved) << saved.error();
        }
        // s1 and s2 share one cache file (rows copied to a newer scan); s1 owns another.
        touch(cache / "shared.jpg");
        touch(cache / "s1-own.jpg");
        touch(cache / "s3-own.jpg");
        record("s1", "shared.jpg", cache / "shared.jpg");
        record("s2", "shared.jpg", cache / "shared.jpg");
        record("s1", "own.jpg", cache / "s1-own.jpg");
        record("s3", "own.jpg", cache / "s3-own.jpg");
    }
    // A failed ASSERT leaves only this helper, not SetUp, but GoogleTest then skips the test body.
    void record(const std::string& scan, const std::string& relative_path, const fs::path& path) {
        auto row =
            catalogue::upsert_thumbnail_record(temp.path(), scan, relative_path, path.string(),
                                               "image/jpeg", 4, 5, std::nullopt, std::nullopt);
        ASSERT_TRUE(row) << row.error();
    }
    // Dispatches a command and then runs the queued work, so commands that answer at once and
    // those that use the blocking pool look alike to the caller. Work queued earlier by the test
    // is run as well.
    Answer invoke(const std::string& command, const std::string& args) {
        Answer answer;
        auto invocation = make_invocation(command, args, answer);
        EXPECT_TRUE(lib::dispatch_command(app, invocation)) << command;
        app.run_all();
        EXPECT_TRUE(answer.answered) << command;
        return answer;
    }
    // Opens its own connection for each query, so it sees what the commands stored. The result is
    // text with a line break after each row: a count of two reads "2\n".
    std::string count(const std::string& sql) {
        auto db = open_db(temp.path());
        return rows(db, sql);
    }
    TempFolder temp;
    FakeApp app;
    fs::path cache;
};

TEST_F(CatalogueQueryCommands, DeleteKeepsCacheFilesAnotherScanStillUses) {
    Answer answer;
    // Driven by hand instead of through invoke, to show that dispatching only queues the deletion
    // and that one pool job completes it.
    auto invocation = make_invocation("delete_catalogue_scan", R"({"scanId":"s1"})", answer);
    ASSERT_TRUE(lib::dispatch_command(app, invocation));
    EXPECT_FALSE(answer.answered);  // on the blocking pool
    ASSERT_TRUE(app.run_next());
    ASSERT_TRUE(answer.answered);
    EXPECT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "null");
    EXPECT_TRUE(fs::exists(cache / "shared.jpg"));
    EXPECT_FALSE(fs::exists(cache / "s1-own.jpg"));
    EXPECT_TRUE(fs::exists(cache / "s3-own.jpg"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM scan_sessions WHERE id = 's1'"), "0\n");
    // Four rows less the two of s1 leaves s2's row for the shared file and s3's row for its own.
    EXPECT_EQ(count("SELECT COUNT(*) FROM thumbnails"), "2\n");
    // Again, and an unknown id: null, nothing changes.
    for (const char* id : {"s1", "missing"}) {
        // Deleting is idempotent: an id with no scan succeeds instead of reporting an error.
        auto again = invoke("delete_catalogue_scan", std::string(R"({"scanId":")") + id + "\"}");
        EXPECT_TRUE(again.ok) << again.json;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM scan_sessions"), "2\n");
    // The last scan using the shared file takes it with it.
    EXPECT_TRUE(invoke("delete_catalogue_scan", R"({"scanId":"s2"})").ok);
    EXPECT_FALSE(fs::exists(cache / "shared.jpg"));
}

TEST_F(CatalogueQueryCommands, ClearRemovesTheCacheFolderAndEmptiesEveryTable) {
    auto answer = invoke("clear_catalogue_scans", "{}");
    EXPECT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "null");
    // The parent of the versioned cache folder goes too, not just v1.
    EXPECT_FALSE(fs::exists(temp.path() / "thumbnails"));
    for (const char* table : TABLES) {
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), "0\n") << table;
    }
    // Without a cache folder too.
    EXPECT_TRUE(invoke("clear_catalogue_scans", "{}").ok);
}

TEST_F(CatalogueQueryCommands, ClearWhoseCacheFolderCannotBeRemovedKeepsEveryScan) {
    // An immutable folder can neither lose its entries nor be removed, which makes the deletion of
    // its parent fail too.
    if (!set_immutable(cache, true)) GTEST_SKIP() << "cannot make a folder immutable here";
    auto answer = invoke("clear_catalogue_scans", "{}");
    // Cleared before any check, since the temporary folder could not be deleted while the flag is
    // set.
    set_immutable(cache, false);
    EXPECT_FALSE(answer.ok);
    const std::string prefix =
        "Could not delete thumbnail cache folder " + (temp.path() / "thumbnails").string() + ": ";
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the system's own error text open.
    EXPECT_EQ(answer.value().get<std::string>().rfind(prefix, 0), 0u) << answer.json;
    // The folder has to go before the rows do. In the opposite order a failure would leave cache
    // files behind with no scan that refers to them.
    EXPECT_EQ(count("SELECT COUNT(*) FROM scan_sessions"), "3\n");
    EXPECT_EQ(count("SELECT COUNT(*) FROM thumbnails"), "4\n");
}

TEST_F(CatalogueQueryCommands, StoppedCrossDriveCheckRejectsAndTheNextAnswersInFull) {
    // Filled in later through the reference given to the invocation, so it has to outlive the
    // queued check.
    Answer stopped;
    auto invocation = make_invocation("list_catalogue_cross_drive_duplicate_groups",
                                      R"({"limit":0,"requestId":"r1"})", stopped);
    ASSERT_TRUE(lib::dispatch_command(app, invocation));
    // Stopped while it still waits for the pool.
    EXPECT_EQ(invoke("cancel_catalogue_query", R"({"requestId":"r1"})").json, "null");
    app.run_all();
    ASSERT_TRUE(stopped.answered);
    EXPECT_FALSE(stopped.ok);
    EXPECT_EQ(stopped.value(), "Cross-drive duplicate check stopped.");

    // Reusing r1 shows that a cancel applies to the check it stopped and does not stick to the id.
    // The second round shows that the id is optional.
    for (const char* args : {R"({"limit":0,"requestId":"r1"})", R"({"limit":0})"}) {
        Answer full;
        auto again = make_invocation("list_catalogue_cross_drive_duplicate_groups", args, full);
        ASSERT_TRUE(lib::dispatch_command(app, again));
        app.run_all();
        ASSERT_TRUE(full.ok) << full.json;
        // A limit of 0 does not mean no results here: all three groups come back.
        EXPECT_EQ(full.value().size(), 3u) << args;
    }
    // Stopping a check that is not running changes nothing.
    EXPECT_EQ(invoke("cancel_catalogue_query", R"({"requestId":"gone"})").json, "null");
    // Unlike the check, the cancel cannot do without an id.
    EXPECT_FALSE(invoke("cancel_catalogue_query", "{}").ok);

    // An id is at most 200 bytes, for the check and for its cancel.
    const std::string longest(200, 'i');
    EXPECT_EQ(invoke("cancel_catalogue_query", R"({"requestId":")" + longest + R"("})").json,
              "null");
    for (const char* command :
         {"cancel_catalogue_query", "list_catalogue_cross_drive_duplicate_groups"}) {
        // The extra i makes the id 201 bytes, one over the limit. Both commands must refuse it
        // with the same wording, each naming itself.
        auto refused = invoke(command, R"({"limit":0,"requestId":")" + longest + R"(i"})");
        ASSERT_FALSE(refused.ok) << command;
        EXPECT_EQ(refused.value(), std::string("Invalid argument \"requestId\" for command \"") +
                                       command + "\": it is longer than 200 bytes");
    }
}

TEST_F(CatalogueQueryCommands, ReadsAndWritesThroughTheTable) {
    // The match ignores case. All three scans hold shared.jpg, yet one result comes back, so a
    // limit of 0 acts as 1 in this command.
    auto search = invoke("search_catalogue_entries", R"({"query":"SHARED","limit":0})");
    ASSERT_TRUE(search.ok) << search.json;
    ASSERT_EQ(search.value().size(), 1u);
    EXPECT_EQ(search.value()[0]["entry"]["relativePath"], "shared.jpg");
    auto scoped =
        invoke("search_catalogue_entries", R"({"scanId":"s2","query":".jpg","limit":1000})");
    ASSERT_TRUE(scoped.ok) << scoped.json;
    // Only shared.jpg and own.jpg of s2 match; the same names in s1 and s3 are kept out by the
    // scan id.
    EXPECT_EQ(scoped.value().size(), 2u);
    EXPECT_EQ(scoped.value()[0]["session"]["id"], "s2");

    // A summary for an unknown scan is null and not an error.
    EXPECT_EQ(invoke("get_catalogue_scan_summary", R"({"scanId":"missing"})").json, "null");
    auto summary = invoke("get_catalogue_scan_summary", R"({"scanId":"s1"})");
    ASSERT_TRUE(summary.ok) << summary.json;
    // The three files add up to 5 + 6 + 1 = 12 bytes.
    EXPECT_EQ(summary.value()["indexedBytes"], 12);

    auto groups = invoke("list_catalogue_duplicate_groups", R"({"scanId":"s1","limit":5})");
    ASSERT_TRUE(groups.ok) << groups.json;
    // Within one scan no two files share a name or a size, so there is nothing to group.
    EXPECT_TRUE(groups.value().empty());

    Answer cross;
    auto invocation =
        make_invocation("list_catalogue_cross_drive_duplicate_groups", R"({"limit":0})", cross);
    ASSERT_TRUE(lib::dispatch_command(app, invocation));
    EXPECT_FALSE(cross.answered);  // on the blocking pool
    app.run_all();
    ASSERT_TRUE(cross.ok) << cross.json;
    ASSERT_EQ(cross.value().size(), 3u);  // shared.jpg, own.jpg, c.txt on three drives
    // The three drives are the three scans, s1, s2 and s3.
    EXPECT_EQ(cross.value()[0]["driveCount"], 3);
    EXPECT_EQ(cross.value()[0]["members"][0]["driveName"], "s1");
    EXPECT_EQ(cross.value()[0]["members"][0]["isDriveConnected"], false);

    auto metadata =
        invoke("update_catalogue_scan_metadata",
               R"({"scanId":"s1","nickname":" Trip ","tags":["A","a"],"localEdit":null})");
    ASSERT_TRUE(metadata.ok) << metadata.json;
    // The nickname is trimmed, and the tags A and a fold into a single lower-case one. With
    // localEdit null, no update time is recorded.
    EXPECT_EQ(metadata.value()["nickname"], "Trip");
    EXPECT_EQ(metadata.value()["tags"], nlohmann::json::array({"a"}));
    EXPECT_TRUE(metadata.value()["metadataUpdatedAt"].is_null());
    // Leaving out the tags is refused, while the nickname may be absent, as the next call shows by
    // getting as far as the scan lookup.
    auto missing_tags = invoke("update_catalogue_scan_metadata", R"({"scanId":"s1"})");
    EXPECT_FALSE(missing_tags.ok);
    // Here an unknown scan is an error, unlike in the delete and summary commands.
    auto unknown = invoke("update_catalogue_scan_metadata", R"({"scanId":"zz","tags":[]})");
    EXPECT_EQ(unknown.value(), "Scan session not found.");

    auto sync = invoke("update_catalogue_scan_sync_status",
                       R"({"scanId":"s1","syncStatus":"synced","cloudDriveId":"d"})");
    EXPECT_EQ(sync.json, "null");
    // The command answers only null, so the stored row is read back. Columns are joined with a
    // bar.
    EXPECT_EQ(count("SELECT sync_status, cloud_drive_id FROM scan_sessions WHERE id = 's1'"),
              "synced|d\n");
}

TEST_F(CatalogueQueryCommands, UnresolvedAppDataFolder) {
    // Calls the functions directly, because the fixture's app has a data folder and the dispatcher
    // could not produce this failure. Both must pass the cause on behind the same prefix.
    EXPECT_EQ(lib::clear_catalogue_scans(util::fail("no home")).error(),
              "Could not resolve app data folder: no home");
    EXPECT_EQ(lib::delete_catalogue_scan(util::fail("no home"), "s1").error(),
              "Could not resolve app data folder: no home");
    // The fixture's own database still holds its three scans after both failures.
    EXPECT_EQ(count("SELECT COUNT(*) FROM scan_sessions"), "3\n");
}

}  // namespace
