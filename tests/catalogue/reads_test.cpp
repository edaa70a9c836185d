/*
 * Checks the catalogue's reading side: the list of sessions, a lookup by id, the children of a
 * folder, and a scan's entries read whole or in pages. Data gets in through import_catalogue_scan,
 * or through direct SQL where a test needs chosen save times. The FolderReads tests share one
 * small scan whose names and sizes are picked so that different sort orders and totals give
 * different results. Folder children and scan entries have separate orders: folders first by
 * lower-cased name for the former, bytes of the path for the latter.
 */
#include "catalogue/reads.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "catalogue/save_scan.h"
#include "fixture.h"

namespace {

using catalogue_test::exec;
using catalogue_test::file;
using catalogue_test::folder;
using catalogue_test::open_db;
using catalogue_test::scan_of;
using testing_support::TempFolder;

std::vector<std::string> ids(const std::vector<catalogue::CatalogueScanSession>& sessions) {
    std::vector<std::string> out;
    for (const auto& session : sessions) out.push_back(session.id);
    return out;
}

TEST(ListScanSessions, EmptyCatalogueGivesEmptyList) {
    TempFolder temp;
    // No scan was saved in this folder, and reading it is still a success and not an error.
    auto sessions = catalogue::list_scan_sessions(temp.path());
    ASSERT_TRUE(sessions) << sessions.error();
    EXPECT_TRUE(sessions->empty());
}

TEST(ListScanSessions, NewestSavedFirstByWholeSecondsUnreadableLast) {
    TempFolder temp;
    auto db = open_db(temp.path());
    // The rows go in out of order, so insertion order cannot pass for the right result. Sorting
    // the times as text would put "yesterday" first; it must come last because it cannot be read
    // as a time. The two rows at .100 and .900 fall in the same second, and the fraction does not
    // decide between them.
    const std::pair<const char*, const char*> saved[] = {
        {"unreadable", "yesterday"},
        {"same-second-a", "2024-05-01T10:00:00.100+00:00"},
        {"later", "2024-05-01T10:00:01+00:00"},
        {"same-second-b", "2024-05-01T10:00:00.900+00:00"},
        {"offset", "2024-05-01T12:00:02+02:00"},  // 10:00:02 UTC
        {"oldest", "2023-12-31T23:59:59Z"},
    };
    for (const auto& [id, at] : saved) {
        exec(db, std::string("INSERT INTO scan_sessions (id, root_path, scanned_at, saved_at, "
                             "entries, files, folders, preview_entries_json, skipped_entries, "
                             "errors, sync_status) VALUES ('") +
                     id + "', '/" + id + "', 't', '" + at + "', 0, 0, 0, '[]', 0, 0, 'p')");
    }
    auto sessions = catalogue::list_scan_sessions(temp.path());
    ASSERT_TRUE(sessions) << sessions.error();
    auto order = ids(*sessions);
    ASSERT_EQ(order.size(), 6u);
    EXPECT_EQ(order[0], "offset");
    EXPECT_EQ(order[1], "later");
    // Same second: either order.
    EXPECT_TRUE((order[2] == "same-second-a" && order[3] == "same-second-b") ||
                (order[2] == "same-second-b" && order[3] == "same-second-a"));
    EXPECT_EQ(order[4], "oldest");
    EXPECT_EQ(order[5], "unreadable");
}

TEST(SessionById, ExactIdOnly) {
    TempFolder temp;
    auto saved = catalogue::import_catalogue_scan(temp.path(), "Scan-1", scan_of("/r", {}), "p");
    ASSERT_TRUE(saved);
    auto db = open_db(temp.path());
    auto found = catalogue::session_by_id(db, "Scan-1");
    ASSERT_TRUE(found);
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ(**found, *saved);
    // Ids are compared with case, so "scan-1" does not find "Scan-1". A missing id is an empty
    // value inside a successful result, not an error.
    auto other_case = catalogue::session_by_id(db, "scan-1");
    ASSERT_TRUE(other_case);
    EXPECT_FALSE(other_case->has_value());
}

class FolderReads : public ::testing::Test {
  protected:
    void SetUp() override {
        // The scan has no entry for the folder "zeta/a", only for a file in it, and "empty" holds
        // nothing. The file sizes all differ, so a wrong total or a mixed-up row shows.
        auto saved = catalogue::import_catalogue_scan(
            temp.path(), "s1",
            scan_of("/r", {folder("."), file("b.txt", 2), file("A.txt", 3), file("Éclair.txt", 4),
                           folder("zeta"), file("zeta/Z.txt", 5), file("zeta/a.txt", 6),
                           file("zeta/a/b.jpg", 7), folder("empty")}),
            "pending");
        ASSERT_TRUE(saved) << saved.error();
    }
    // A failed listing is recorded and gives an empty list, so the tests below that expect no
    // children still fail on an error.
    std::vector<std::string> children(const std::string& folder_path) {
        auto listed = catalogue::list_catalogue_folder_children(temp.path(), "s1", folder_path);
        EXPECT_TRUE(listed) << listed.error();
        std::vector<std::string> names;
        if (listed) {
            for (const auto& entry : *listed) names.push_back(entry.file_name);
        }
        return names;
    }
    TempFolder temp;
};

TEST_F(FolderReads, FoldersFirstThenAsciiLowerCaseName) {
    // Only ASCII letters are lower-cased, and "É" starts with a byte above them, so "Éclair.txt"
    // comes last.
    const std::vector<std::string> top = {"empty", "zeta", "A.txt", "b.txt", "Éclair.txt"};
    EXPECT_EQ(children("."), top);
    EXPECT_EQ(children(""), top);
    // By plain bytes "Z.txt" would come before "a.txt". The folder "zeta/a" is not listed, since
    // the scan has no entry for it.
    EXPECT_EQ(children("zeta"), (std::vector<std::string>{"a.txt", "Z.txt"}));
    // Apart from the empty path, which means the root, folder paths are matched literally: a
    // trailing slash, other case or a leading "./" finds nothing. A file's path has no children,
    // and none of these is an error.
    EXPECT_TRUE(children("zeta/").empty());
    EXPECT_TRUE(children("ZETA").empty());
    EXPECT_TRUE(children("b.txt").empty());
    EXPECT_TRUE(children("./zeta").empty());
}

TEST_F(FolderReads, SizesAndChildCountsComeFromFolderStatistics) {
    auto listed = catalogue::list_folder_children(temp.path(), "s1", ".");
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 5u);
    const auto& empty = listed->at(0);  // a folder without a folder_stats row
    EXPECT_TRUE(empty.is_directory);
    EXPECT_EQ(empty.size_bytes, 0u);
    EXPECT_EQ(empty.child_count, 0u);
    const auto& zeta = listed->at(1);
    // 5 + 6 + 7 = 18: the size takes in files at any depth, including "zeta/a/b.jpg". The child
    // count of 2 covers only "Z.txt" and "a.txt", which lie directly in the folder.
    EXPECT_EQ(zeta.size_bytes, 18u);
    EXPECT_EQ(zeta.child_count, 2u);
    const auto& a = listed->at(2);
    EXPECT_FALSE(a.is_directory);
    EXPECT_EQ(a.size_bytes, 3u);
    EXPECT_EQ(a.child_count, 0u);
    EXPECT_EQ(a.extension, "txt");
    EXPECT_EQ(a.modified_at, "2024-03-01T10:00:00Z");
}

TEST_F(FolderReads, ScanEntriesInByteOrderOfRelativePath) {
    auto entries = catalogue::list_scan_entries(temp.path(), "s1");
    ASSERT_TRUE(entries) << entries.error();
    std::vector<std::string> paths;
    for (const auto& entry : *entries) paths.emplace_back(entry.relative_path());
    // Capitals sort before small letters, and a folder comes before its contents because its path
    // is their prefix. "zeta/a.txt" precedes "zeta/a/b.jpg" because '.' is the byte just before
    // '/'. The root entry "." was saved with the scan but is not returned.
    EXPECT_EQ(paths, (std::vector<std::string>{"A.txt", "b.txt", "empty", "zeta", "zeta/Z.txt",
                                               "zeta/a.txt", "zeta/a/b.jpg", "Éclair.txt"}));
    auto unknown = catalogue::list_scan_entries(temp.path(), "S1");
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->empty());
}

// Pages follow each other in the same order with nothing left out or read twice, also when a
// page ends between a folder and what it holds.
TEST_F(FolderReads, ScanEntriesPageByPage) {
    const std::vector<std::string> all{"A.txt",      "b.txt",      "empty",        "zeta",
                                       "zeta/Z.txt", "zeta/a.txt", "zeta/a/b.jpg", "Éclair.txt"};
    // With 8 entries, limits 1, 4 and 8 end on a full page, so one more, empty page is needed to
    // find the end. Limit 3 gives pages of 3, 3 and 2, and 100 takes everything at once.
    for (std::uint64_t limit : {1u, 3u, 4u, 8u, 100u}) {
        std::vector<std::string> paths;
        std::optional<std::string> after;
        // Limit 1 needs the most pages, eight full and one empty. The bound of 20 stops the loop
        // if the position were ignored and the first page came back again and again.
        for (int pages = 0; pages < 20; pages++) {
            auto page = catalogue::list_scan_entries(temp.path(), "s1", {after, limit});
            ASSERT_TRUE(page) << page.error();
            ASSERT_LE(page->size(), limit);
            for (const auto& entry : *page) paths.emplace_back(entry.relative_path());
            if (page->size() < limit) break;
            // The next page starts after the last path read. The list cannot be empty here, since
            // a full page holds at least one entry.
            after = paths.back();
        }
        EXPECT_EQ(paths, all) << "limit " << limit;
    }
    // The start path itself is left out, and without a limit the read runs to the end.
    auto rest = catalogue::list_scan_entries(temp.path(), "s1", {"zeta/a.txt", std::nullopt});
    ASSERT_TRUE(rest) << rest.error();
    ASSERT_EQ(rest->size(), 2u);
    EXPECT_EQ(rest->front().relative_path(), "zeta/a/b.jpg");
    // A limit of 0 means no entries; it is not taken as "no limit".
    auto none = catalogue::list_scan_entries(temp.path(), "s1", {std::nullopt, 0u});
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->empty());
}

// Empty texts are values of their own: they come back empty, not absent, and an empty name
// does not stop the save.
TEST(ScanEntryReads, EmptyTextsComeBackAsSaved) {
    TempFolder temp;
    scanner::ScanEntry dotted = file("notes.", 1);
    dotted.set_extension("");
    scanner::ScanEntry unnamed = file("x", 2);
    unnamed.set_file_name("");
    // The third argument is the modification time: empty here, where leaving it out would give the
    // default time.
    scanner::ScanEntry keyed = file("k.jpg", 3, "");
    keyed.set_thumbnail_r2_key("");
    keyed.set_thumbnail_content_type("");
    const scanner::ScanResult scan = scan_of("/r", {folder("."), dotted, keyed, unnamed});
    auto saved = catalogue::import_catalogue_scan(temp.path(), "s1", scan, "pending");
    ASSERT_TRUE(saved) << saved.error();
    auto entries = catalogue::list_scan_entries(temp.path(), "s1");
    ASSERT_TRUE(entries) << entries.error();
    // Entries come back by path, "k.jpg", "notes.", "x", which is not the order they were given
    // in. The unnamed one keeps its place because its path is still "x".
    EXPECT_EQ(*entries, (std::vector<scanner::ScanEntry>{keyed, dotted, unnamed}));
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[1].extension(), "");
    EXPECT_EQ((*entries)[0].modified_at(), "");
}

}  // namespace
