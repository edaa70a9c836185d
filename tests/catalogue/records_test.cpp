/*
 * Checks how catalogue rows become records and how records become JSON text. The CatalogueRecords
 * tests store one session with two entries, spoil single columns with SQL and read the rows
 * through the public list functions. Plain columns are strict, so a value of the wrong type fails
 * the read, while columns holding JSON are lenient and fall back to empty or absent. The
 * CatalogueRecordWriters tests need no database: they fill records in memory, write them and parse
 * the text again to check key order, nulls and escaping.
 */
#include "catalogue/records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "catalogue/reads.h"
#include "fixture.h"

namespace {

using catalogue_test::exec;
using catalogue_test::open_db;
using nlohmann::ordered_json;
using testing_support::TempFolder;

// Columns not named here, such as the tags and the byte totals, take the table's defaults, and the
// tests set the ones they need.
constexpr const char* INSERT_SESSION =
    "INSERT INTO scan_sessions (id, root_path, scanned_at, saved_at, entries, files, folders, "
    "preview_entries_json, skipped_entries, errors, sync_status) VALUES ('s1', '/r', "
    "'2024-01-01T00:00:00Z', '2024-01-01T00:00:01+00:00', 2, 1, 1, '[\"A\"]', 0, 0, 'pending');";

// One folder and one file directly under the root. Both by path and with folders first, "A" is at
// index 0 and "b.jpg" at index 1, which the tests rely on.
constexpr const char* INSERT_ENTRIES =
    "INSERT INTO entries (scan_id, relative_path, parent_path, file_name, extension, size_bytes, "
    "modified_at, is_directory) VALUES "
    "('s1', 'A', '.', 'A', NULL, 0, NULL, 1), ('s1', 'b.jpg', '.', 'b.jpg', 'jpg', 10, 't', 0);";

class CatalogueRecords : public ::testing::Test {
  protected:
    void SetUp() override {
        auto db = open_db(temp.path());
        exec(db, INSERT_SESSION);
        exec(db, INSERT_ENTRIES);
    }
    // The connection is closed on return, so the change is stored before a read opens the
    // catalogue itself.
    void change(const std::string& sql) {
        auto db = open_db(temp.path());
        exec(db, sql);
    }
    TempFolder temp;
};

// The ordered JSON type keeps keys as they stand in the text; the library's default type would
// sort them and hide a wrong order.
std::vector<std::string> keys_of(const std::string& json_text) {
    std::vector<std::string> keys;
    const ordered_json parsed = ordered_json::parse(json_text);
    for (const auto& item : parsed.items()) keys.push_back(item.key());
    return keys;
}

// One row of the table below: the SQL that changes a column, the list function to read with, and
// whether that read must fail.
struct StrictCase {
    const char* change;
    enum { Sessions, Entries, Children } read;
    bool fails;
};

// Each row of the table breaks (or does not break) one column rule; a failure names no row
// and returns no partial list.
TEST_F(CatalogueRecords, StrictColumnTypes) {
    // The stored type decides, not whether the value could be converted: the blob X'41' is the
    // byte of "A" and is still refused as a nickname. The last two rows are odd values of the
    // right type, -1 and 2, and must be read without an error.
    const StrictCase cases[] = {
        {"UPDATE entries SET size_bytes = 1.5 WHERE relative_path = 'b.jpg'", StrictCase::Entries,
         true},
        {"UPDATE entries SET size_bytes = 'ten' WHERE relative_path = 'b.jpg'",
         StrictCase::Children, true},
        {"UPDATE entries SET file_name = X'00' WHERE relative_path = 'A'", StrictCase::Entries,
         true},
        {"UPDATE entries SET thumbnail_size = 'big'", StrictCase::Entries, true},
        {"UPDATE entries SET is_directory = 0.5", StrictCase::Children, true},
        {"UPDATE scan_sessions SET entries = 'many'", StrictCase::Sessions, true},
        {"UPDATE scan_sessions SET total_bytes = 2.5", StrictCase::Sessions, true},
        {"UPDATE scan_sessions SET nickname = X'41'", StrictCase::Sessions, true},
        {"UPDATE scan_sessions SET total_bytes = -1", StrictCase::Sessions, false},
        {"UPDATE entries SET is_directory = 2", StrictCase::Entries, false},
    };
    for (const StrictCase& c : cases) {
        // The session is rebuilt for each case so that damage does not carry over. This relies on
        // the delete taking the session's entries with it: a size of 1.5 left from the first case
        // would make the last one fail.
        change("DELETE FROM scan_sessions");
        change(INSERT_SESSION);
        change(INSERT_ENTRIES);
        change(c.change);
        // Stays empty when the read succeeds, so one text serves both kinds of case below.
        std::string error;
        if (c.read == StrictCase::Sessions) {
            auto read = catalogue::list_scan_sessions(temp.path());
            if (!read) error = read.error();
        } else if (c.read == StrictCase::Entries) {
            auto read = catalogue::list_scan_entries(temp.path(), "s1");
            if (!read) error = read.error();
        } else {
            auto read = catalogue::list_folder_children(temp.path(), "s1", ".");
            if (!read) error = read.error();
        }
        if (c.fails) {
            EXPECT_EQ(error.rfind("Catalogue database error: ", 0), 0u) << c.change;
        } else {
            EXPECT_EQ(error, "") << c.change;
        }
    }
}

TEST_F(CatalogueRecords, IntegersReadBitForBitAndFlagIsExactlyOne) {
    change("UPDATE scan_sessions SET total_bytes = -1");
    change("UPDATE entries SET is_directory = 2 WHERE relative_path = 'A'");
    auto sessions = catalogue::list_scan_sessions(temp.path());
    ASSERT_TRUE(sessions) << sessions.error();
    // SQLite integers are signed. The 64 bits of -1 are all set, which read as an unsigned number
    // is 18446744073709551615, the same as UINT64_MAX.
    EXPECT_EQ(sessions->at(0).total_bytes, UINT64_MAX);
    auto entries = catalogue::list_scan_entries(temp.path(), "s1");
    ASSERT_TRUE(entries) << entries.error();
    // "A" was stored as a folder with the flag 1. Only exactly 1 means folder, so with 2 it reads
    // as a file, unlike the usual rule that any nonzero value is true.
    EXPECT_FALSE(entries->at(0).is_directory);
}

TEST_F(CatalogueRecords, TextListColumnsReadLeniently) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"''", {}},
        {"'null'", {}},
        {"'[1,2]'", {}},
        {"'[\"a\",2]'", {}},
        {"'[\"a\"] x'", {}},
        {"'{\"a\":\"b\"}'", {}},
        {"'\"a\"'", {}},
        {"'[]'", {}},
        {"'[\"Zeta\",\"alpha\"]'", {"Zeta", "alpha"}},
        {"' \n\t[\"a\"]\r '", {"a"}},
        {"char(0xFEFF) || '[\"a\"]'", {}},
        {"'\f[\"a\"]'", {}},
        // Near misses of the plain form the reader takes without the full parser.
        {"'[\"\",\"\"]'", {"", ""}},
        {"'[\"a\",]'", {}},
        {"'[\"a\"]]'", {}},
        {"'[\"a\",\"b\"'", {}},
        {"'[\"a\" ]'", {"a"}},
        {"'[\"a\\u0041\"]'", {"aA"}},
        {"'[\"a\\\"b\"]'", {"a\"b"}},
        {"'[\"é\"]'", {"é"}},
        {"'[\"a' || char(9) || '\"]'", {}},
    };
    // The value is pasted as an SQL expression, which is why the cases carry their own quotes and
    // can use char() for characters that are hard to write. Both list columns get the same value,
    // so one pass checks that they follow the same rules.
    for (const auto& [value, expected] : cases) {
        change(std::string("UPDATE scan_sessions SET tags_json = ") + value +
               ", preview_entries_json = " + value);
        auto sessions = catalogue::list_scan_sessions(temp.path());
        ASSERT_TRUE(sessions) << value << ": " << sessions.error();
        EXPECT_EQ(sessions->at(0).tags, expected) << value;
        EXPECT_EQ(sessions->at(0).preview_entries, expected) << value;
    }
}

TEST_F(CatalogueRecords, PhotoExifColumnReadsLeniently) {
    // Width is a number and ISO a text; the fields left unset must come back unset for the
    // comparison to hold.
    scanner::PhotoExif width_only;
    width_only.width = 640;
    width_only.iso = "100";
    // An empty object is a value with no fields set, which differs from NULL, where there is no
    // value at all. One field of the wrong type, a repeated key or anything after the object drops
    // the whole value, yet the read of the row still succeeds.
    const std::pair<const char*, std::optional<scanner::PhotoExif>> cases[] = {
        {"NULL", std::nullopt},
        {"'{}'", scanner::PhotoExif{}},
        {"'{\"width\":640,\"iso\":\"100\"}'", width_only},
        {"'not json'", std::nullopt},
        {"'null'", std::nullopt},
        {"'[]'", std::nullopt},
        {"'{\"width\":\"wide\"}'", std::nullopt},
        {"'{\"width\":1,\"width\":2}'", std::nullopt},
        {"'{} {}'", std::nullopt},
        {"' {}\n'", scanner::PhotoExif{}},
    };
    for (const auto& [value, expected] : cases) {
        // The update has no condition, so it changes both entries; the checks look at "b.jpg",
        // index 1 in both lists.
        change(std::string("UPDATE entries SET photo_exif_json = ") + value);
        auto entries = catalogue::list_scan_entries(temp.path(), "s1");
        ASSERT_TRUE(entries) << value << ": " << entries.error();
        EXPECT_EQ(entries->at(1).photo_exif, expected) << value;
        // The column is read again through the folder listing, which must apply the same lenient
        // rules. The empty path means the root here.
        auto children = catalogue::list_folder_children(temp.path(), "s1", "");
        ASSERT_TRUE(children) << value << ": " << children.error();
        EXPECT_EQ(children->at(1).photo_exif, expected) << value;
    }
}

TEST(CatalogueRecordWriters, KeysInOrderAndAbsentValuesAsNull) {
    // Only the id and one tag are set, so the other fields show how unset values are written.
    catalogue::CatalogueScanSession session;
    session.id = "s1";
    session.tags = {"x"};
    std::string text;
    catalogue::write_json(text, session);
    EXPECT_EQ(keys_of(text), (std::vector<std::string>{"id",
                                                       "rootPath",
                                                       "scannedAt",
                                                       "savedAt",
                                                       "entries",
                                                       "files",
                                                       "folders",
                                                       "previewEntries",
                                                       "skippedEntries",
                                                       "errors",
                                                       "totalBytes",
                                                       "availableBytes",
                                                       "syncStatus",
                                                       "cloudDriveId",
                                                       "cloudScanId",
                                                       "cloudSyncedAt",
                                                       "metadataUpdatedAt",
                                                       "nickname",
                                                       "notes",
                                                       "tags",
                                                       "color",
                                                       "clientName",
                                                       "workType"}));
    const auto parsed = ordered_json::parse(text);
    for (const char* key :
         {"totalBytes", "availableBytes", "cloudDriveId", "cloudScanId", "cloudSyncedAt",
          "metadataUpdatedAt", "nickname", "notes", "color", "clientName", "workType"}) {
        // An absent value is written as null and its key is kept; at() would throw if the key were
        // missing.
        EXPECT_TRUE(parsed.at(key).is_null()) << key;
    }
    // Lists have no null form: with no texts an empty array is written.
    EXPECT_EQ(parsed.at("previewEntries"), ordered_json::array());
    EXPECT_EQ(parsed.at("tags"), ordered_json::array({"x"}));

    catalogue::CatalogueEntry entry;
    // The quotes and the line break must be escaped, or the text would not parse back to the same
    // name.
    entry.file_name = "a \"b\"\n.jpg";
    entry.size_bytes = UINT64_MAX;
    entry.photo_exif = scanner::PhotoExif{};
    // The same string is used for several records, so it is emptied first to leave one JSON value
    // for the parser.
    text.clear();
    catalogue::write_json(text, entry);
    EXPECT_EQ(keys_of(text), (std::vector<std::string>{"fileName", "relativePath", "extension",
                                                       "sizeBytes", "modifiedAt", "isDirectory",
                                                       "childCount", "photoExif", "thumbnailR2Key",
                                                       "thumbnailContentType", "thumbnailSize"}));
    const auto parsed_entry = ordered_json::parse(text);
    EXPECT_EQ(parsed_entry.at("fileName"), "a \"b\"\n.jpg");
    // Read back as an unsigned integer, since a double cannot hold this value exactly and would
    // hide rounding.
    EXPECT_EQ(parsed_entry.at("sizeBytes").get<std::uint64_t>(), UINT64_MAX);
    EXPECT_EQ(parsed_entry.at("childCount"), 0);
    // The photo data has no field set, but its 13 keys are all written.
    EXPECT_EQ(parsed_entry.at("photoExif").size(), 13u);

    catalogue::CatalogueScanSummary summary;
    summary.session = session;
    // 62.5 has an exact binary form, so the check further down can compare it for equality without
    // a tolerance.
    summary.storage_breakdown.push_back({5, "images", 1, "images", "Images", 62.5});
    text.clear();
    catalogue::write_json(text, summary);
    const auto parsed_summary = ordered_json::parse(text);
    EXPECT_EQ(keys_of(text), (std::vector<std::string>{"session", "duplicateSummary",
                                                       "indexedBytes", "storageBreakdown"}));
    // Nested objects are turned back into text so that the same helper can check them; the ordered
    // type keeps their keys in place on the way.
    EXPECT_EQ(
        keys_of(parsed_summary.at("duplicateSummary").dump()),
        (std::vector<std::string>{"duplicateBytes", "duplicateFileCount", "duplicateFolderCount",
                                  "duplicateFolderGroupCount", "duplicateFolderWastedBytes",
                                  "duplicateGroupCount", "duplicateWastedBytes"}));
    EXPECT_EQ(
        keys_of(parsed_summary.at("storageBreakdown").at(0).dump()),
        (std::vector<std::string>{"bytes", "colorKey", "fileCount", "key", "label", "percent"}));
    EXPECT_EQ(parsed_summary.at("storageBreakdown").at(0).at("percent").get<double>(), 62.5);

    // The match holds an entry and the session it belongs to. They are written as two nested
    // objects, so their keys do not mix.
    catalogue::CatalogueSearchMatch match{entry, session};
    text.clear();
    catalogue::write_json(text, match);
    EXPECT_EQ(keys_of(text), (std::vector<std::string>{"entry", "session"}));
    EXPECT_EQ(ordered_json::parse(text).at("session").at("id"), "s1");
}

TEST(CatalogueRecordWriters, ArraysUseEachRecordsOwnWriter) {
    std::string text;
    // An empty list must still give valid JSON, with no separator or missing bracket.
    catalogue::write_json_array(text, std::vector<catalogue::CatalogueScanSession>{});
    EXPECT_EQ(text, "[]");
    text.clear();
    // These are the scanner's entries, not catalogue records, so the array function has to pick
    // the writer by element type. Parsing the result also proves that the two elements are
    // separated by a comma.
    catalogue::write_json_array(text,
                                std::vector<scanner::ScanEntry>{catalogue_test::file("a.txt", 1),
                                                                catalogue_test::folder("b")});
    const auto parsed = ordered_json::parse(text);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed.at(1).at("relativePath"), "b");
    EXPECT_EQ(parsed.at(1).at("isDirectory"), true);
}

TEST(CatalogueRecordWriters, InvalidUtf8IsReplacedNotThrown) {
    catalogue::CatalogueEntry entry;
    // The byte 0xFF is never valid UTF-8, so it is written as U+FFFD, whose UTF-8 bytes are EF BF
    // BD. One bad name therefore does not stop the output, whereas update_scan_metadata refuses a
    // tag with the same byte.
    entry.file_name = "bad\xff";
    std::string text;
    catalogue::write_json(text, entry);
    EXPECT_EQ(ordered_json::parse(text).at("fileName"), "bad\xef\xbf\xbd");
}

}  // namespace
