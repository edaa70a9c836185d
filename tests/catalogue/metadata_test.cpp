/*
 * Checks the clean-up rules for tags and optional texts, then how scan details and sync status are
 * changed in a stored catalogue. The fixture saves two empty scans, and the tests change "s1" or
 * name a scan that does not exist. Results are checked in the returned session, with direct SQL,
 * or by comparing dumps of the catalogue taken before and after a call that must write nothing.
 * The open database a test holds and the functions under test use the same temporary folder, so
 * the test sees their writes.
 */
#include "catalogue/metadata.h"

#include <gtest/gtest.h>

#include "catalogue/reads.h"
#include "catalogue/save_scan.h"
#include "fixture.h"

namespace {

using catalogue_test::dump_catalogue;
using catalogue_test::exec;
using catalogue_test::open_db;
using catalogue_test::rows;
using catalogue_test::scan_of;
using testing_support::TempFolder;

using Tags = std::vector<std::string>;

class Metadata : public ::testing::Test {
  protected:
    void SetUp() override {
        // No test changes "s2"; its row is there so that the dumps cover a second scan as well.
        for (const char* id : {"s1", "s2"}) {
            auto saved = catalogue::import_catalogue_scan(temp.path(), id,
                                                          scan_of(std::string("/") + id, {}), "p");
            ASSERT_TRUE(saved) << saved.error();
        }
    }
    // Notes and work type are passed with blanks around them so that trimming shows in the result,
    // and the client name is left absent. On failure the caller gets a default session, so its own
    // checks still run after the failure is recorded.
    catalogue::CatalogueScanSession update(std::optional<std::string> nickname, Tags tags,
                                           bool local_edit) {
        auto session =
            catalogue::update_scan_metadata(temp.path(), "s1", nickname, "  notes ", tags, "red",
                                            std::nullopt, " photo ", local_edit);
        EXPECT_TRUE(session) << session.error();
        return session ? *session : catalogue::CatalogueScanSession{};
    }
    TempFolder temp;
};

TEST(NormalizeScanTags, TrimLowerDropBlanksAndRepeatsKeepTwelve) {
    struct Case {
        Tags given;
        Tags kept;
    };
    Tags fifteen;
    for (int i = 0; i < 15; ++i) fifteen.push_back("t" + std::to_string(i));
    // Thirteen tags, but "A" repeats "a", so twelve remain. Repeats must be dropped before the
    // limit is applied: cutting to twelve first would lose "l" and leave eleven.
    Tags thirteen = {"a", "b", "A", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
    // The first spelling met decides a tag's place, and the order given is kept, not sorted. The
    // "ÉTÉ" row needs lower-casing that goes beyond ASCII.
    const Case cases[] = {
        {{"  WORK ", "work", "", "   "}, {"work"}},
        {fifteen, Tags(fifteen.begin(), fifteen.begin() + 12)},
        {thirteen, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}},
        {{"ÉTÉ", "été"}, {"été"}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(catalogue::normalize_scan_tags(c.given), c.kept);
}

TEST(NormalizeOptionalString, TrimmedOrNone) {
    EXPECT_EQ(catalogue::normalize_optional_string(std::nullopt), std::nullopt);
    // Tabs and line breaks count as blanks too, and a text made of nothing else becomes absent,
    // not empty. Blanks inside a text stay, as the next line shows.
    EXPECT_EQ(catalogue::normalize_optional_string(" \t\n"), std::nullopt);
    EXPECT_EQ(catalogue::normalize_optional_string("  a b "), "a b");
}

TEST_F(Metadata, RoundTripReplacesAllDetails) {
    // " Beach" and "beach" are one tag once trimmed and lower-cased, so three given tags become
    // two.
    auto session = update("  Holiday ", {" Beach", "beach", "SUN"}, false);
    EXPECT_EQ(session.nickname, "Holiday");
    EXPECT_EQ(session.notes, "notes");
    EXPECT_EQ(session.tags, (Tags{"beach", "sun"}));
    EXPECT_EQ(session.color, "red");
    EXPECT_EQ(session.client_name, std::nullopt);
    EXPECT_EQ(session.work_type, "photo");
    EXPECT_EQ(session.metadata_updated_at, std::nullopt);  // not a local edit: NULL stays NULL
    auto db = open_db(temp.path());
    // The session returned by the update must equal what a separate read finds, so it cannot just
    // echo the arguments.
    auto read = catalogue::session_by_id(db, "s1");
    ASSERT_TRUE(read && read->has_value());
    EXPECT_EQ(**read, session);
    EXPECT_EQ(rows(db, "SELECT tags_json FROM scan_sessions WHERE id = 's1'"),
              "[\"beach\",\"sun\"]\n");

    // A blank nickname and no tags clear them.
    session = update("   ", {}, false);
    EXPECT_EQ(session.nickname, std::nullopt);
    EXPECT_TRUE(session.tags.empty());
    // No tags are stored as an empty JSON list, not as NULL.
    EXPECT_EQ(rows(db, "SELECT tags_json FROM scan_sessions WHERE id = 's1'"), "[]\n");
}

TEST_F(Metadata, UpdatedAtMovesOnlyOnLocalEdit) {
    auto db = open_db(temp.path());
    // The marker is not a time, so any rewrite of the column is certain to be noticed.
    exec(db, "UPDATE scan_sessions SET metadata_updated_at = 'stored' WHERE id = 's1'");
    EXPECT_EQ(update("n", {}, false).metadata_updated_at, "stored");
    auto local = update("n", {}, true).metadata_updated_at;
    ASSERT_TRUE(local);
    EXPECT_NE(*local, "stored");
    // The new time is written with the offset "+00:00", not with "Z".
    EXPECT_NE(local->find("+00:00"), std::string::npos) << *local;
}

TEST_F(Metadata, UnknownScanFailsAndWritesNothing) {
    auto db = open_db(temp.path());
    const std::string before = dump_catalogue(db);
    // The values are valid and the edit is local, so the unknown id is the sole reason for
    // refusal.
    auto session = catalogue::update_scan_metadata(temp.path(), "missing", "n", std::nullopt, {"x"},
                                                   std::nullopt, std::nullopt, std::nullopt, true);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), "Scan session not found.");
    EXPECT_EQ(dump_catalogue(db), before);
}

TEST_F(Metadata, TagsThatCannotBeWrittenAsJsonWriteNothing) {
    auto db = open_db(temp.path());
    const std::string before = dump_catalogue(db);
    // The byte 0xFF never occurs in UTF-8, so the tag list cannot become JSON. The valid tag "ok"
    // and the nickname must not be stored either: the update takes effect whole or not at all.
    auto session =
        catalogue::update_scan_metadata(temp.path(), "s1", "n", std::nullopt, {"ok", "bad\xff"},
                                        std::nullopt, std::nullopt, std::nullopt, true);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().rfind("Catalogue JSON error: ", 0), 0u) << session.error();
    EXPECT_EQ(dump_catalogue(db), before);
}

TEST_F(Metadata, EachTextHasABoundInCharactersAndAnythingPastItWritesNothing) {
    auto db = open_db(temp.path());
    // "é" is two bytes and one character; blanks around a text are not stored, so not counted.
    auto text = [](std::size_t characters) {
        std::string out;
        for (std::size_t i = 0; i < characters; ++i) out += "\xc3\xa9";
        return out;
    };
    struct Case {
        const char* field;
        std::size_t length;
        std::optional<std::string> error;
    };
    // Each field is tried at its limit and one past it. At 200 characters the text takes 400
    // bytes, so a limit counted in bytes would wrongly refuse it.
    const Case cases[] = {
        {"nickname", 200, std::nullopt},
        {"nickname", 201, "Nickname can be at most 200 characters."},
        {"clientName", 200, std::nullopt},
        {"clientName", 201, "Client can be at most 200 characters."},
        {"workType", 200, std::nullopt},
        {"workType", 201, "Work type can be at most 200 characters."},
        {"notes", 10000, std::nullopt},
        {"notes", 10001, "Notes can be at most 10,000 characters."},
    };
    for (const Case& c : cases) {
        // The dump is taken anew for each case, because the accepted cases change the row.
        const std::string before = dump_catalogue(db);
        const std::string field = c.field;
        // Only the field under test gets a text. The four added blanks would take 200 characters
        // to 204, so the accepted cases also prove that trimming comes before counting.
        auto given = [&](const char* name) -> std::optional<std::string> {
            if (field != name) return std::nullopt;
            return "  " + text(c.length) + "  ";
        };
        auto session = catalogue::update_scan_metadata(
            temp.path(), "s1", given("nickname"), given("notes"), {}, std::nullopt,
            given("clientName"), given("workType"), true);
        if (c.error) {
            ASSERT_FALSE(session) << c.field << " " << c.length;
            EXPECT_EQ(session.error(), *c.error);
            EXPECT_EQ(dump_catalogue(db), before) << c.field;
        } else {
            ASSERT_TRUE(session) << session.error();
        }
    }
    // The last accepted case stored 10,000 characters of notes, and the refused one after it must
    // have left them in place, untrimmed and uncut.
    auto stored = catalogue::session_by_id(db, "s1");
    ASSERT_TRUE(stored && stored->has_value());
    EXPECT_EQ((*stored)->notes, text(10000));
}

TEST_F(Metadata, SyncStatusStoresCloudTextsOnlyWhenSynced) {
    auto db = open_db(temp.path());
    const std::string select =
        "SELECT sync_status, cloud_drive_id, cloud_scan_id, cloud_synced_at FROM scan_sessions"
        " WHERE id = 's1'";
    struct Case {
        const char* status;
        std::optional<std::string> drive, scan, at;
        const char* stored;
    };
    // The cases build on each other: "failed" follows a synced row, so it shows that old cloud
    // texts are cleared, not just ignored. The status is compared exactly, so "Synced" is stored
    // as given but does not count as synced. Cloud texts are neither trimmed nor checked, which is
    // why " d " and "not a time" come back unchanged.
    const Case cases[] = {
        {"synced", "d1", "c1", "2024-01-01T00:00:00Z", "synced|d1|c1|2024-01-01T00:00:00Z\n"},
        {"failed", "d1", "c1", "t", "failed|∅|∅|∅\n"},
        {"synced", std::nullopt, std::nullopt, std::nullopt, "synced|∅|∅|∅\n"},
        {"synced", " d ", std::nullopt, "not a time", "synced| d |∅|not a time\n"},
        {"Synced", "d1", "c1", "t", "Synced|∅|∅|∅\n"},
        {"anything at all", "d1", "c1", "t", "anything at all|∅|∅|∅\n"},
    };
    for (const auto& c : cases) {
        auto status =
            catalogue::update_scan_sync_status(temp.path(), "s1", c.status, c.drive, c.scan, c.at);
        ASSERT_TRUE(status) << status.error();
        EXPECT_EQ(rows(db, select), c.stored) << c.status;
    }
    const std::string before = dump_catalogue(db);
    // Unlike update_scan_metadata, which reports an unknown scan as an error, this call succeeds
    // and changes nothing.
    EXPECT_TRUE(
        catalogue::update_scan_sync_status(temp.path(), "missing", "synced", "d", "c", "t"));
    EXPECT_EQ(dump_catalogue(db), before);
}

}  // namespace
