// scan_folder's rules that do not depend on a tree's shape: the skip test, the extension and
// time forms, the path checks, the progress schedule, cancellation and the root totals.
#include "scanner/scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tree_fixture.h"

namespace scanner {
namespace {

using ::testing::ElementsAre;
using testing::quiet_scan;

TEST(SkipTest, RejectsClutterNamesOnly) {
    struct Case {
        std::string name;
        bool skipped;
    };
    // Listed names are compared whole and without regard to ASCII letter case: "THUMBS.DB" is
    // skipped, "Thumbs.db.bak" and "thumbs.db " are not. The prefix ".Trash-" is matched exactly
    // as spelled, so ".Trash-501x" is skipped but ".trash-501" is kept. "._" is a prefix too and
    // matches with nothing after it.
    const Case cases[] = {
        {".DS_Store", true},
        {".ds_store", true},
        {"THUMBS.DB", true},
        {"Thumbs.db.bak", false},
        {"thumbs.db ", false},
        {"$recycle.bin", true},
        {"System Volume Information", true},
        {"system volume information", true},
        {"System Volume Informatio", false},
        {"LOST+FOUND", true},
        {".Trash", true},
        {".trash", true},
        {".Trashes", true},
        {".Trash-501", true},
        {".Trash-", true},
        {".trash-501", false},
        {".Trash-501x", true},
        {"._", true},
        {"._IMG_0001.JPG", true},
        {"_.", false},
        {"._x", true},
        {"IMG_0001.JPG", false},
        {".VolumeIcon.ICNS", true},
        {"desktop.ini", true},
        {".Spotlight-V100", true},
        {".TemporaryItems", true},
        {"", false},
        {"Recycled", true},
        {"recycler", true},
        {"ehthumbs.db", true},
        {".apdisk", true},
        {".CacheDeleteDiscardedCaches", true},
        {".DocumentRevisions-V100", true},
        {".fseventsd", true},
        {".VolumeIcon.ico", true},
        {"D\xC3\xA9sktop.ini", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_skipped_name(c.name), c.skipped) << c.name;
}

TEST(ExtensionRule, TakesThePartAfterTheLastDot) {
    struct Case {
        std::string name;
        std::optional<std::string> extension;
    };
    // A dot at the very start does not begin an extension, so ".profile" has none, while the
    // second dot of "..hidden" does. "notes." has an empty extension, which is not the same as
    // none. Only the extension itself must be valid UTF-8: "a\xFF.txt" still gives "txt".
    const Case cases[] = {
        {".profile", std::nullopt}, {"notes.", ""},
        {"archive.tar.gz", "gz"},   {"IMG.JPG", "JPG"},
        {"..hidden", "hidden"},     {"README", std::nullopt},
        {"photo.jpeg", "jpeg"},     {"a.\xFF", std::nullopt},
        {"a\xFF.txt", "txt"},       {"b.caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const Case& c : cases) EXPECT_EQ(extension_of(c.name), c.extension) << c.name;
}

TEST(TimeForm, WritesAFractionOnlyWhenNeeded) {
    struct Case {
        std::int64_t seconds;
        long nanoseconds;
        std::optional<std::string> text;
    };
    // The fraction takes three, six or nine digits, the fewest that lose nothing: 250000000 gives
    // .250 and 1 gives nine digits. Nanoseconds count forward from the second even before 1970, so
    // -1 with half a second is 23:59:59.500. The last two rows lie one second outside the years
    // 0000 to 9999.
    const Case cases[] = {
        {1714555800, 0, "2024-05-01T09:30:00+00:00"},
        {1714555800, 250000000, "2024-05-01T09:30:00.250+00:00"},
        {1714555800, 123456000, "2024-05-01T09:30:00.123456+00:00"},
        {1714555800, 123456789, "2024-05-01T09:30:00.123456789+00:00"},
        {1714555800, 1, "2024-05-01T09:30:00.000000001+00:00"},
        {0, 0, "1970-01-01T00:00:00+00:00"},
        {-1, 500000000, "1969-12-31T23:59:59.500+00:00"},
        {253402300799, 0, "9999-12-31T23:59:59+00:00"},
        {253402300800, 0, std::nullopt},  // beyond what the form can write
        {-62167219201, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(modified_at_text(c.seconds, c.nanoseconds), c.text) << c.seconds;
    }
}

TEST(RootFileName, IsTheLastComponentOrTheWholePath) {
    // A trailing "/" or "/." is dropped before the last component is taken. Where that leaves no
    // real name, as with "/", "." or a final "..", the whole path is used.
    const std::pair<std::string, std::string> cases[] = {
        {"/", "/"},
        {"/Volumes/Disk", "Disk"},
        {"/Volumes/Disk/", "Disk"},
        {"/Volumes/Disk/.", "Disk"},
        {"/Volumes/..", "/Volumes/.."},
        {".", "."},
        {"/x/\xFF", "\xEF\xBF\xBD"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(root_file_name(path), name) << path;
}

class ScanTest : public testing::TreeFixture {
  protected:
    // A scan whose clock moves `step` on every reading, collecting every report.
    util::Result<ScanResult> scan(const std::string& root, std::chrono::milliseconds step,
                                  std::function<void(const ScanProgress&)> also = nullptr) {
        ScanEnvironment environment;
        // The clock moves on before it is read, so elapsed time depends on the number of readings
        // and not on the speed of the machine. With a step of 0 it stands still.
        environment.now = [this, step] { return clock_ += step; };
        environment.report = [this, also](const ScanProgress& report) {
            // Stored before `also` runs, so a report whose callback cancels the scan is itself
            // counted.
            reports_.push_back(report);
            if (also) also(report);
        };
        return scan_folder("scan-7", root, cancel_, environment);
    }

    // GoogleTest builds a new fixture for each test, so a flag set in one does not reach the next.
    // Within a test all three members carry over from scan to scan.
    std::atomic<bool> cancel_{false};
    std::chrono::steady_clock::time_point clock_{};
    std::vector<ScanProgress> reports_;
};

TEST_F(ScanTest, RefusedPathsFailWithoutReports) {
    folder("root");
    file("root/plain.txt");
    // A link whose target is absent must be answered as a missing folder, not as something that is
    // no folder.
    link("nowhere", "dangling");
    const std::pair<std::string, std::string> cases[] = {
        {path("missing"), "Selected folder does not exist."},
        {path("dangling"), "Selected folder does not exist."},
        {path("root/plain.txt"), "Selected path is not a folder."},
        {"", "Selected folder does not exist."},
    };
    for (const auto& [root, message] : cases) {
        auto result = scan(root, std::chrono::seconds(1));
        ASSERT_FALSE(result) << root;
        EXPECT_EQ(result.error(), message);
    }
    EXPECT_TRUE(reports_.empty());
}

TEST_F(ScanTest, FastWalkSendsOnlyStartAndFinalReports) {
    folder("root");
    auto result = scan(path("root"), std::chrono::milliseconds(0));
    ASSERT_TRUE(result);
    // The chosen folder is itself an entry, so an empty folder gives one entry and a folder count
    // of 1.
    ASSERT_EQ(result->entries.size(), 1u);
    ASSERT_EQ(reports_.size(), 2u);
    ScanProgress start{"scan-7", 0, 0, 0, 0, 0, path("root")};
    ScanProgress final{"scan-7", 1, 0, 0, 1, 0, std::nullopt};
    EXPECT_EQ(reports_[0], start);
    EXPECT_EQ(reports_[1], final);
}

TEST_F(ScanTest, ThinsPeriodicReportsToTheInterval) {
    folder("root/a");
    file("root/a/one.bin", 10);
    file("root/two.bin", 20);

    // 100 ms per reading: never two periodic reports within 250 ms.
    auto thinned = scan(path("root"), std::chrono::milliseconds(100));
    ASSERT_TRUE(thinned);
    // Leaves out the start and final reports. With fewer than two reports the unsigned result
    // would wrap to a huge number, and the upper bound below would fail.
    std::size_t periodic = reports_.size() - 2;
    EXPECT_GE(periodic, 1u);
    EXPECT_LT(periodic, thinned->entries.size());

    // A slow clock gives one report after every recorded entry, each naming that entry.
    reports_.clear();
    auto result = scan(path("root"), std::chrono::seconds(1));
    ASSERT_TRUE(result);
    ASSERT_EQ(reports_.size(), result->entries.size() + 2);
    EXPECT_EQ(reports_[0].current_path, path("root"));
    EXPECT_EQ(reports_[0].entries_scanned, 0u);
    ScanProgress first{"scan-7", 1, 0, 0, 1, 0, "."};
    EXPECT_EQ(reports_[1], first);
    for (std::size_t i = 0; i < result->entries.size(); ++i) {
        // Report 0 is the start report, so entry i belongs to report i + 1.
        EXPECT_EQ(reports_[i + 1].entries_scanned, i + 1);
        EXPECT_EQ(reports_[i + 1].current_path, result->entries[i].relative_path());
    }
    // Four entries: the root, "a", "a/one.bin" and "two.bin". That makes 10 + 20 = 30 bytes, two
    // files and two folders.
    ScanProgress final{"scan-7", 4, 30, 2, 2, 0, std::nullopt};
    EXPECT_EQ(reports_.back(), final);
}

TEST_F(ScanTest, CancelMidWalkDiscardsTheResult) {
    folder("root/a/b");
    for (int i = 0; i < 6; ++i) file("root/a/b/f" + std::to_string(i), 1);
    auto result = scan(path("root"), std::chrono::seconds(1), [this](const ScanProgress& r) {
        // The walk would record nine entries, three folders and six files, so the flag goes up
        // with six still to come.
        if (r.entries_scanned == 3) cancel_ = true;
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Scan cancelled.");
    ASSERT_EQ(reports_.size(), 5u);  // start, three periodic, cancel
    // Still 3: nothing more is recorded once the flag is up.
    EXPECT_EQ(reports_.back().entries_scanned, 3u);
    EXPECT_FALSE(reports_.back().current_path);
}

TEST_F(ScanTest, CancelAfterTheLastItemHasNoEffect) {
    folder("root/a");
    auto result = scan(path("root"), std::chrono::seconds(1), [this](const ScanProgress& r) {
        if (!r.current_path) cancel_ = true;  // the final report
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->entries.size(), 2u);
}

TEST_F(ScanTest, RootTotalsOnlyForADrivesRootOrTheFileSystemRoot) {
    folder("Disk/Photos");
    int fetches = 0;
    std::vector<std::string> drives = {path("DISK"), path("Other")};  // letter case differs
    auto listed = [&] {
        ++fetches;
        return drives;
    };

    // The listed drive is spelled "DISK" without a slash and the root "Disk/", so the two match
    // only if both letter case and the trailing slash are ignored.
    RootTotals drive = root_totals(path("Disk") + "/", listed);
    EXPECT_TRUE(drive.total_bytes);
    EXPECT_TRUE(drive.available_bytes);
    EXPECT_GE(*drive.total_bytes, *drive.available_bytes);

    // A folder below a drive gets no totals, since they would describe the whole drive and not the
    // folder.
    RootTotals below = root_totals(path("Disk/Photos"), listed);
    EXPECT_FALSE(below.total_bytes);
    EXPECT_FALSE(below.available_bytes);
    // Each of the two calls fetched the list anew, so a drive mounted in between would be seen.
    EXPECT_EQ(fetches, 2);

    RootTotals system = root_totals("/", listed);
    EXPECT_TRUE(system.total_bytes);
    EXPECT_TRUE(system.available_bytes);
    EXPECT_EQ(fetches, 2);  // "/" never fetches the drive list

    // The drive list may be null. The totals then stay empty, even for a folder that the list
    // would have matched.
    RootTotals none = root_totals(path("Disk"), nullptr);
    EXPECT_FALSE(none.total_bytes);

    // Through the scan: the totals fill and rootPath keeps its trailing "/".
    ScanEnvironment environment;
    environment.mounted_drive_paths = listed;
    auto result = scan_folder("s", path("Disk") + "/", cancel_, environment);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->root_path, path("Disk") + "/");
    EXPECT_TRUE(result->root_total_bytes);
    EXPECT_TRUE(result->root_available_bytes);
    EXPECT_THAT(testing::relative_paths(*result), ElementsAre(".", "Photos"));
    // The root entry's name drops the trailing slash that root_path keeps.
    EXPECT_EQ(result->entries.front().file_name(), "Disk");
}

}  // namespace
}  // namespace scanner
