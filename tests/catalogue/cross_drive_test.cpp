/*
 * Checks how equal files on different drives are found and grouped across saved scans. The fixture
 * tests import scans into a temporary catalogue with save, one scan for each drive, and read the
 * result back with groups. Groups are expected with the most wasted bytes first, and the members
 * of a group by drive name and then by path. The two plain tests at the end need no catalogue:
 * they check the wasted-bytes arithmetic and the drive name taken from a root path.
 */
#include "catalogue/cross_drive.h"

#include <gtest/gtest.h>

#include <limits>

#include "catalogue/save_scan.h"
#include "fixture.h"

namespace {

using catalogue_test::file;
using catalogue_test::folder;
using catalogue_test::scan_of;
using testing_support::TempFolder;

// Files meant to match share this exact text, because the modification time is part of what makes
// two files equal.
constexpr const char* T = "2024-03-01T10:00:00Z";

class CrossDrive : public ::testing::Test {
  protected:
    // ASSERT_TRUE returns from this helper only, so after a failed import the calling test still
    // goes on.
    void save(const std::string& id, const std::string& root,
              std::vector<scanner::ScanEntry> entries) {
        auto saved = catalogue::import_catalogue_scan(temp.path(), id,
                                                      scan_of(root, std::move(entries)), "p");
        ASSERT_TRUE(saved) << saved.error();
    }
    // A limit of 0 asks for all groups. EXPECT is used because gtest's ASSERT macros cannot stand
    // in a function that returns a value; a failed call gives an empty result, so callers check
    // the size before indexing.
    catalogue::CrossDriveDuplicateGroups groups(std::uint64_t limit = 0) {
        auto found = catalogue::list_cross_drive_duplicate_groups(temp.path(), limit);
        EXPECT_TRUE(found) << found.error();
        return found ? std::move(found).value() : catalogue::CrossDriveDuplicateGroups{};
    }
    // The folder is really created, which is what makes a scan of this root report its drive as
    // connected.
    std::string connected_root(const std::string& name) {
        auto root = temp.path() / "drives" / name;
        std::filesystem::create_directories(root);
        return root.string();
    }
    // Builds the path without creating it, so a scan of this root reports its drive as not
    // connected.
    std::string missing_root(const std::string& name) {
        return (temp.path() / "gone" / name).string();
    }
    TempFolder temp;
};

TEST_F(CrossDrive, PlantedCasesOnTwoDrives) {
    const std::string alpha = connected_root("Alpha");
    const std::string beta = missing_root("beta");
    // Three names are planted to match: img.jpg despite its case, two-here.txt and twice.bin. The
    // others must be left out: sizes 7 and 8 differ, blank and absent times never match even when
    // alike, empty files waste nothing, and folders are not files.
    save("b", beta,
         {folder("."), file("IMG.JPG", 100, T), file("other-size.txt", 7, T),
          file("two-here.txt", 5, T), file("twice.bin", 9, T), file("time-form.txt", 3, T),
          file("blank-time.txt", 4, "   "), file("no-time.txt", 6, std::nullopt),
          file("empty.txt", 0, T), folder("Shared")});
    // The x.bin copies are both on this drive, so they form no group. The time of time-form.txt is
    // the same instant as T but written differently, and that is enough to keep it apart: times
    // are compared as text.
    save("a", alpha,
         {folder("."), folder("a"), folder("B"), file("a/img.jpg", 100, T),
          file("other-size.txt", 8, T), file("a/two-here.txt", 5, T), file("B/two-here.txt", 5, T),
          file("only-a/x.bin", 11, T), file("a/only-a/x.bin", 11, T), file("twice.bin", 9, T),
          file("time-form.txt", 3, "2024-03-01T10:00:00+00:00"), file("blank-time.txt", 4, "   "),
          file("no-time.txt", 6, std::nullopt), file("empty.txt", 0, T), folder("Shared")});
    auto found = groups();
    ASSERT_EQ(found.groups.size(), 3u);

    // 100 × 1 wasted, then 5 × 2, then 9 × 1.
    const auto& image = found.groups[0];
    EXPECT_EQ(image.count, 2u);
    EXPECT_EQ(image.drive_count, 2u);
    EXPECT_EQ(image.wasted_bytes, 100u);
    EXPECT_EQ(image.size_bytes, 100u);
    ASSERT_EQ(image.members.size(), 2u);
    EXPECT_EQ(image.members[0].drive_name, "Alpha");  // before "beta", case aside
    EXPECT_EQ(image.members[0].scan_id, "a");
    EXPECT_EQ(image.members[0].relative_path, "a/img.jpg");
    EXPECT_TRUE(image.members[0].is_drive_connected);
    EXPECT_EQ(image.members[1].drive_name, "beta");
    EXPECT_EQ(image.members[1].root_path, beta);
    EXPECT_FALSE(image.members[1].is_drive_connected);

    // One copy is taken as needed, so three copies of 5 bytes waste 5 × (3 − 1) = 10. Both copies
    // on Alpha count as members, yet the drive count stays at 2.
    const auto& three = found.groups[1];
    EXPECT_EQ(three.count, 3u);
    EXPECT_EQ(three.drive_count, 2u);
    EXPECT_EQ(three.wasted_bytes, 10u);
    ASSERT_EQ(three.members.size(), 3u);
    // One drive: byte order of the paths, "B" before "a".
    EXPECT_EQ(three.members[0].relative_path, "B/two-here.txt");
    EXPECT_EQ(three.members[1].relative_path, "a/two-here.txt");
    EXPECT_EQ(three.members[2].relative_path, "two-here.txt");

    EXPECT_EQ(found.groups[2].name, "twice.bin");
    EXPECT_EQ(found.groups[2].wasted_bytes, 9u);

    std::string json;
    catalogue::write_json(json, found.groups[2]);
    // The roots hold the temporary path, so they are quoted and escaped by the JSON library before
    // being put into the expected text.
    const std::string a_root = nlohmann::json(alpha).dump();
    const std::string b_root = nlohmann::json(beta).dump();
    EXPECT_EQ(json,
              R"({"count":2,"driveCount":2,"key":"9\u001ftwice.bin\u001fbin\u001f)" +
                  std::string(T) + R"(","members":[{"scanId":"a","driveName":"Alpha","rootPath":)" +
                  a_root +
                  R"(,"relativePath":"twice.bin","isDriveConnected":true},{"scanId":"b",)" +
                  R"("driveName":"beta","rootPath":)" + b_root +
                  R"(,"relativePath":"twice.bin","isDriveConnected":false}],"name":"twice.bin",)" +
                  R"("sizeBytes":9,"wastedBytes":9})");
}

TEST_F(CrossDrive, OneDriveOrEmptyCatalogueGivesNothing) {
    EXPECT_TRUE(groups().groups.empty());
    save("a", connected_root("A"), {file("x/f.txt", 5, T), file("y/f.txt", 5, T)});
    EXPECT_TRUE(groups().groups.empty());
}

TEST_F(CrossDrive, LimitsAndGroupOrder) {
    std::vector<scanner::ScanEntry> entries;
    // Each file is once on both drives, so its wasted bytes equal its size, and 105 + 2 files give
    // 107 groups.
    for (int i = 1; i <= 105; ++i) entries.push_back(file("f" + std::to_string(i) + ".bin", i, T));
    // Equal wasted bytes: by lower-cased name.
    entries.push_back(file("b.txt", 500, T));
    entries.push_back(file("A.txt", 500, T));
    save("one", connected_root("one"), entries);
    save("two", connected_root("two"), entries);
    struct Case {
        std::uint64_t limit;
        std::size_t size;
    };
    // A limit of 0 returns everything, while a limit above 100 is cut to 100.
    for (const Case& c : {Case{0, 107}, Case{5, 5}, Case{100, 100}, Case{1000, 100}}) {
        EXPECT_EQ(groups(c.limit).groups.size(), c.size) << c.limit;
    }
    auto all = groups(0);
    EXPECT_EQ(all.groups[0].name, "A.txt");
    EXPECT_EQ(all.groups[1].name, "b.txt");
    EXPECT_EQ(all.groups[2].name, "f105.bin");
    for (std::size_t i = 1; i < all.groups.size(); ++i) {
        EXPECT_GE(all.groups[i - 1].wasted_bytes, all.groups[i].wasted_bytes);
    }
}

TEST_F(CrossDrive, LargeSizesSaturate) {
    const auto big = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Four copies waste 3 × (2^63 − 1) bytes, which does not fit in 64 bits, so the sum must stop
    // at the maximum instead of wrapping round.
    save("a", connected_root("a"), {file("x/huge.bin", big, T), file("y/huge.bin", big, T)});
    save("b", connected_root("b"), {file("x/huge.bin", big, T), file("y/huge.bin", big, T)});
    auto found = groups();
    ASSERT_EQ(found.groups.size(), 1u);
    EXPECT_EQ(found.groups[0].count, 4u);
    EXPECT_EQ(found.groups[0].wasted_bytes, std::numeric_limits<std::uint64_t>::max());
}

TEST(CrossDriveWastedBytes, SaturatesAtTheTop) {
    constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t size, count, wasted;
    };
    // The result is size × (count − 1), held at MAX. With 2^63, two copies still fit, but three
    // need 2^64, one more than MAX. MAX / 2 is 2^63 − 1, so three copies give 2^64 − 2, which is
    // MAX − 1 and must not be cut.
    const Case cases[] = {
        {10, 2, 10},   {10, 3, 20},   {1ull << 63, 2, 1ull << 63}, {1ull << 63, 3, MAX},
        {MAX, 2, MAX}, {MAX, 3, MAX}, {(MAX / 2) + 1, 3, MAX},     {MAX / 2, 3, MAX - 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(catalogue::cross_drive_wasted_bytes(c.size, c.count), c.wasted)
            << c.size << " x " << c.count;
    }
}

TEST(CrossDriveName, LastComponentOrWholeRoot) {
    struct Case {
        const char* root;
        const char* name;
    };
    // A trailing slash is ignored. The whole root is the fallback when there is no last component,
    // or when it is blank or not valid UTF-8. Otherwise the component is kept as it is: outer
    // spaces stay and %20 is not decoded.
    const Case cases[] = {
        {"/Volumes/Photos", "Photos"},
        {"/Volumes/Photos/", "Photos"},
        {"/", "/"},
        {"/Volumes/   ", "/Volumes/   "},
        {"/Volumes/ My Drive ", " My Drive "},
        {"/Volumes/My%20Drive", "My%20Drive"},
        {"/Volumes/bad\xff", "/Volumes/bad\xff"},
        {"/media/user/Ésa", "Ésa"},
    };
    for (const auto& c : cases) EXPECT_EQ(catalogue::cross_drive_name(c.root), c.name) << c.root;
}

}  // namespace
