/*
 * Checks which entries a catalogue search returns, in what order, and how many at once. A test
 * saves one or more small scans into its own temporary catalogue through save, then asks through
 * search, which boils the matches down to relative paths so that one comparison covers both
 * selection and order. Tests that need the session or the entry's figures call the catalogue
 * directly. The scan must be saved before the query, since both meet only in the database under
 * the temporary folder.
 */
#include "catalogue/search.h"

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

// The ASSERT here ends only this helper, so after a failed import the test itself still runs on. A
// non-empty saved_at is written over the stored time by SQL after the import, because the row must
// exist first; this gives tests about scan age a fixed order.
void save(const TempFolder& temp, const std::string& id, const std::string& root,
          std::vector<scanner::ScanEntry> entries, const std::string& saved_at = "") {
    auto saved = catalogue::import_catalogue_scan(temp.path(), id,
                                                  scan_of(root, std::move(entries)), "pending");
    ASSERT_TRUE(saved) << saved.error();
    if (!saved_at.empty()) {
        auto db = open_db(temp.path());
        exec(db, "UPDATE scan_sessions SET saved_at = '" + saved_at + "' WHERE id = '" + id + "'");
    }
}

std::vector<std::string> paths(const std::vector<catalogue::CatalogueSearchMatch>& matches) {
    std::vector<std::string> out;
    for (const auto& match : matches) out.push_back(match.entry.relative_path);
    return out;
}

// A failed search is recorded as a test failure and then answered with an empty list, so a caller
// expecting emptiness still can't pass on an error. ASSERT can't be used in a function that
// returns a value.
std::vector<std::string> search(const TempFolder& temp, std::optional<std::string> scan_id,
                                const std::string& query, std::uint64_t limit = 100) {
    auto found = catalogue::search_entries(temp.path(), scan_id, query, limit);
    EXPECT_TRUE(found) << found.error();
    return found ? paths(*found) : std::vector<std::string>{};
}

using Paths = std::vector<std::string>;

// The folders come first, prefix match "reports" before "xreportx". Among the files, "Report" is
// the whole name, "report.txt" starts with the query, "my report.txt" contains it, and
// "reports/z.txt" matches through its folder alone. The root and other.txt don't appear.
TEST(SearchEntries, RanksFoldersFirstThenExactPrefixContainsPathOnly) {
    TempFolder temp;
    save(temp, "s1", "/r",
         {folder("."), file("my report.txt", 1), file("reports/z.txt", 1), folder("reports"),
          file("report.txt", 1), folder("xreportx"), file("Report", 1), file("other.txt", 1)});
    const Paths expected = {"reports",    "xreportx",      "Report",
                            "report.txt", "my report.txt", "reports/z.txt"};
    // With a single saved scan, naming it and naming none must give the same list. The padded
    // upper-case query shows that outer blanks and letter case don't count.
    for (std::optional<std::string> scope :
         {std::optional<std::string>("s1"), std::optional<std::string>()}) {
        EXPECT_EQ(search(temp, scope, "  REPORT \t"), expected);
        EXPECT_EQ(search(temp, scope, "report"), expected);
    }
}

// All four names are x.txt, so only the tie-breakers decide: no folder level, then one, then two.
// At one level, b/x.txt with 7 characters precedes aa/x.txt with 8.
TEST(SearchEntries, DepthThenPathLengthWithinOneRank) {
    TempFolder temp;
    save(temp, "s1", "/r",
         {file("c/d/x.txt", 1), file("aa/x.txt", 1), file("b/x.txt", 1), file("x.txt", 1)});
    EXPECT_EQ(search(temp, "s1", "x"), (Paths{"x.txt", "b/x.txt", "aa/x.txt", "c/d/x.txt"}));
}

// Both names equal the query, and the older one lies at the top level while the newer is two
// folders down. Scan age therefore has to be compared before depth.
TEST(SearchEntries, NewestScanFirstAcrossScansEvenWhenDeeper) {
    TempFolder temp;
    save(temp, "old", "/old", {file("note.txt", 1)}, "2024-01-01T00:00:00+00:00");
    save(temp, "new", "/new", {file("a/b/note.txt", 1)}, "2024-06-01T00:00:00+00:00");
    auto found = catalogue::search_entries(temp.path(), std::nullopt, "note.txt", 100);
    ASSERT_TRUE(found) << found.error();
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ((*found)[0].session.id, "new");
    EXPECT_EQ((*found)[0].entry.relative_path, "a/b/note.txt");
    EXPECT_EQ((*found)[1].session.id, "old");
    // Within one scan the session is the scan found first.
    auto one = catalogue::search_entries(temp.path(), std::string("old"), "note", 100);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ((*one)[0].session.root_path, "/old");
}

// An underscore stands for exactly one character, so a_c finds abc.txt but not ac.txt. A percent
// sign stands for any run, the empty one included, so a%c finds ac.txt as well.
TEST(SearchEntries, PercentAndUnderscoreKeepTheirLikeMeaning) {
    TempFolder temp;
    save(temp, "s1", "/r",
         {file("abc.txt", 1), file("a_c.txt", 1), file("ac.txt", 1), file("100 done.txt", 1),
          file("x.txt", 1)});
    struct Case {
        const char* query;
        Paths expected;
    };
    const Case cases[] = {
        {"a_c", {"a_c.txt", "abc.txt"}},
        {"100%", {"100 done.txt"}},
        {"a%c", {"a_c.txt", "abc.txt", "ac.txt"}},
    };
    for (const auto& c : cases) {
        auto found = search(temp, "s1", c.query);
        // Only the selection matters here, so the result is sorted and the expected lists are in
        // byte order, where the underscore comes before b.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.expected) << c.query;
    }
}

// With 150 matching files the limit alone decides the count: 0 is raised to 1 and 1000 is cut to
// 100, with and without a scan id.
TEST(SearchEntries, LimitIsAtLeastOneAndAtMostOneHundred) {
    TempFolder temp;
    std::vector<scanner::ScanEntry> entries;
    for (int i = 0; i < 150; ++i) entries.push_back(file("f" + std::to_string(i) + ".txt", 1));
    save(temp, "s1", "/r", entries);
    struct Case {
        std::uint64_t limit;
        std::size_t expected;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{7, 7}, Case{100, 100}, Case{1000, 100}}) {
        EXPECT_EQ(search(temp, "s1", "f", c.limit).size(), c.expected) << c.limit;
        EXPECT_EQ(search(temp, std::nullopt, "f", c.limit).size(), c.expected) << c.limit;
    }
}

// SQLite's built-in LIKE folds only ASCII letters by default, so these matches need case folding
// beyond it, for É in a file name or folder as well as for the capital sharp s.
TEST(SearchEntries, LettersMatchInAnyCaseNonAsciiToo) {
    TempFolder temp;
    save(temp, "s1", "/r", {file("Éclair.txt", 1), file("ÉTÉ/plan.txt", 1), file("ß.txt", 1)});
    EXPECT_EQ(search(temp, "s1", "éclair"), Paths{"Éclair.txt"});
    EXPECT_EQ(search(temp, "s1", "ÉCLAIR.TXT"), Paths{"Éclair.txt"});
    EXPECT_EQ(search(temp, std::nullopt, "été"), Paths{"ÉTÉ/plan.txt"});
    EXPECT_EQ(search(temp, "s1", "ẞ"), Paths{"ß.txt"});
}

TEST(SearchEntries, UnknownScanEmptyQueryAndTheRootEntry) {
    TempFolder temp;
    save(temp, "s1", "/r", {folder("."), folder("z"), file("b.txt", 1), file("z/a.txt", 1)});
    // An unknown scan id is a successful search without matches; an error would be recorded by the
    // helper.
    EXPECT_TRUE(search(temp, "missing", "a").empty());
    // Everything qualifies but the root; folders first, then the shallowest.
    EXPECT_EQ(search(temp, "s1", "   "), (Paths{"z", "b.txt", "z/a.txt"}));
    EXPECT_EQ(search(temp, std::nullopt, ""), (Paths{"z", "b.txt", "z/a.txt"}));
}

// The files under docs match too, through their path, but the folder ranks first, so a limit of 1
// leaves just it. Its size is 5 + 7 = 12 and its child count 2.
TEST(SearchEntries, FolderSizeAndChildCountComeFromItsStatistics) {
    TempFolder temp;
    save(temp, "s1", "/r",
         {folder("."), folder("docs"), file("docs/a.txt", 5), file("docs/b.txt", 7)});
    auto found = catalogue::search_entries(temp.path(), std::string("s1"), "docs", 1);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_TRUE((*found)[0].entry.is_directory);
    EXPECT_EQ((*found)[0].entry.size_bytes, 12u);
    EXPECT_EQ((*found)[0].entry.child_count, 2u);
}

}  // namespace
