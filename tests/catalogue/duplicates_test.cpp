/*
 * Checks how stored duplicate groups are read back and written as JSON. SetUp saves two empty
 * scans, "a" and "b"; the tests then put rows straight into duplicate_groups through group() and
 * read them with list_duplicate_groups, often by way of wasted(), which keeps only the wasted
 * bytes in the order returned. The helpers open the catalogue anew from one temporary folder, so
 * the stored rows are what links them.
 */
#include "catalogue/duplicates.h"

#include <gtest/gtest.h>

#include "catalogue/save_scan.h"
#include "fixture.h"

namespace {

using catalogue_test::exec;
using catalogue_test::open_db;
using catalogue_test::scan_of;
using testing_support::TempFolder;

class DuplicateGroups : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* id : {"a", "b"}) {
            auto saved = catalogue::import_catalogue_scan(temp.path(), id,
                                                          scan_of(std::string("/") + id, {}), "p");
            ASSERT_TRUE(saved) << saved.error();
        }
    }
    // Values go in by column position, so their order must match the table. The count is pasted as
    // raw SQL, which lets a caller pass a quoted text such as 'two'.
    void group(const std::string& scan, const std::string& key, std::uint64_t wasted,
               const std::string& paths_json = R"(["x/f","y/f"])", const std::string& count = "2") {
        auto db = open_db(temp.path());
        exec(db, "INSERT INTO duplicate_groups VALUES ('" + scan + "', '" + key + "', 'n-" + key +
                     "', " + std::to_string(wasted) + ", " + count + ", " + std::to_string(wasted) +
                     ", '" + paths_json + "')");
    }
    // A failed read gives an empty list but is also recorded as a failure, so a test that expects
    // no groups cannot pass on an error.
    std::vector<std::uint64_t> wasted(std::uint64_t limit, const std::string& scan = "a") {
        auto groups = catalogue::list_duplicate_groups(temp.path(), scan, limit);
        EXPECT_TRUE(groups) << groups.error();
        std::vector<std::uint64_t> out;
        if (groups) {
            for (const auto& g : *groups) out.push_back(g.wasted_bytes);
        }
        return out;
    }
    TempFolder temp;
};

TEST_F(DuplicateGroups, MostWastefulFirstOfTheScanOnly) {
    group("a", "k10", 10);
    group("a", "k30", 30);
    group("a", "k20", 20);
    // With 99 wasted bytes this row would come first if groups of other scans were let in.
    group("b", "k99", 99);
    EXPECT_EQ(wasted(10), (std::vector<std::uint64_t>{30, 20, 10}));
    EXPECT_TRUE(wasted(10, "missing").empty());
    auto groups = catalogue::list_duplicate_groups(temp.path(), "a", 1);
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->size(), 1u);
    std::string json;
    catalogue::write_json(json, (*groups)[0]);
    EXPECT_EQ(
        json,
        R"({"count":2,"name":"n-k30","paths":["x/f","y/f"],"sizeBytes":30,"wastedBytes":30})");
}

TEST_F(DuplicateGroups, LimitIsAtLeastOneAndAtMostOneHundred) {
    // The largest group is inserted last, so finding 120 in front shows that sorting happens
    // before the limit cuts.
    for (int i = 1; i <= 120; ++i) group("a", "k" + std::to_string(i), i);
    struct Case {
        std::uint64_t limit;
        std::size_t size;
    };
    // A limit of 0 is raised to 1, and 1000 is lowered to 100 although 120 rows exist.
    for (const Case& c : {Case{0, 1}, Case{3, 3}, Case{100, 100}, Case{1000, 100}}) {
        auto got = wasted(c.limit);
        ASSERT_EQ(got.size(), c.size) << c.limit;
        EXPECT_EQ(got.front(), 120u) << c.limit;
    }
}

TEST_F(DuplicateGroups, PathsReadLenientlyCountStrictly) {
    // Valid JSON that is not a list costs the group its paths, not its place: 5 wasted bytes still
    // put it ahead of "good" with 4.
    group("a", "bad-paths", 5, R"({"not":"a list"})");
    group("a", "good", 4);
    auto groups = catalogue::list_duplicate_groups(temp.path(), "a", 10);
    ASSERT_TRUE(groups) << groups.error();
    ASSERT_EQ(groups->size(), 2u);
    EXPECT_TRUE((*groups)[0].paths.empty());
    EXPECT_EQ((*groups)[1].paths, (std::vector<std::string>{"x/f", "y/f"}));

    // One count that is not a number fails the whole call, even though the two rows stored before
    // it can be read.
    group("a", "bad-count", 1, "[]", "'two'");
    auto failed = catalogue::list_duplicate_groups(temp.path(), "a", 10);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().rfind("Catalogue database error: ", 0), 0u) << failed.error();
}

}  // namespace
