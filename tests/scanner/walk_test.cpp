// The walk's tree rules, seen through scan_folder: order, pruning, links, unreadable folders,
// names that show alike, and kernel pseudo file systems.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/scan.h"
#include "tree_fixture.h"

namespace scanner {
namespace {

using ::testing::ElementsAre;
using testing::find_entry;
using ::testing::HasSubstr;
using testing::quiet_scan;
using testing::relative_paths;
using testing::run_unprivileged;
using ::testing::StartsWith;
using testing::summary;

class WalkTest : public testing::TreeFixture {};

TEST_F(WalkTest, RecordsEveryItemWithItsOwnFields) {
    folder("root/Photos/2023");
    file("root/Photos/2023/img.JPG", 1234);
    file("root/notes.", 3);
    file("root/.profile", 5);
    file("root/archive.tar.gz", 7);
    // 1714555800 is 2024-05-01 09:30:00 UTC, and 250000000 nanoseconds are the .250 expected
    // below. utimensat takes the access time first and the modification time second.
    timespec times[2] = {{1714555800, 250000000}, {1714555800, 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path("root/archive.tar.gz").c_str(), times, 0), 0);

    auto result = quiet_scan(path("root"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->root_path, path("root"));
    EXPECT_EQ(result->entries.size(), 7u);

    const ScanEntry& root = result->entries.front();
    EXPECT_EQ(root.relative_path(), ".");
    EXPECT_EQ(root.file_name(), "root");
    EXPECT_TRUE(root.is_directory);
    EXPECT_EQ(root.size_bytes, 0u);
    EXPECT_FALSE(root.extension());

    const ScanEntry* image = find_entry(*result, "Photos/2023/img.JPG");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->file_name(), "img.JPG");
    EXPECT_EQ(image->extension(), "JPG");
    EXPECT_EQ(image->size_bytes, 1234u);
    EXPECT_FALSE(image->is_directory);
    EXPECT_TRUE(image->modified_at());

    const ScanEntry* archive = find_entry(*result, "archive.tar.gz");
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->modified_at(), "2024-05-01T09:30:00.250+00:00");
    EXPECT_EQ(archive->extension(), "gz");
    // A trailing dot gives an extension that is present but empty, while a name whose one dot
    // comes first has none at all, so callers can tell the two apart.
    EXPECT_EQ(find_entry(*result, "notes.")->extension(), "");
    EXPECT_FALSE(find_entry(*result, ".profile")->extension());

    const ScanEntry* photos = find_entry(*result, "Photos");
    ASSERT_NE(photos, nullptr);
    EXPECT_TRUE(photos->is_directory);
    EXPECT_FALSE(photos->extension());

    // Pre-order: every folder comes before what it holds.
    std::vector<std::string> order = relative_paths(*result);
    auto at = [&](const std::string& p) { return std::find(order.begin(), order.end(), p); };
    EXPECT_LT(at("Photos"), at("Photos/2023"));
    EXPECT_LT(at("Photos/2023"), at("Photos/2023/img.JPG"));
    EXPECT_TRUE(result->errors.empty());
    EXPECT_EQ(result->skipped_entries, 0u);
    EXPECT_FALSE(result->root_total_bytes);
}

// A file system promises no sorting, so the names are created out of alphabetical order and the
// expected order is read from the folder itself. An unchanged folder is taken to list the same way
// twice.
TEST_F(WalkTest, KeepsTheFileSystemsListingOrder) {
    folder("root");
    for (const char* name : {"m", "b", "z", "a", "q"}) file(std::string("root/") + name);
    std::vector<std::string> listed;
    for (const auto& item : std::filesystem::directory_iterator(path("root"))) {
        listed.push_back(item.path().filename().string());
    }
    auto result = quiet_scan(path("root"));
    ASSERT_TRUE(result);
    std::vector<std::string> walked = relative_paths(*result);
    walked.erase(walked.begin());
    EXPECT_EQ(walked, listed);
}

TEST_F(WalkTest, DeepTreesComeBackToFoldersWhoseDescriptorWasClosed) {
    // Deeper than the walker keeps descriptors open; files listed after a folder at some levels.
    std::string chain = "root";
    // Starts at 1 for the root. Each level adds its folder and three files, so 100 levels give 401
    // entries.
    std::size_t expected = 1;
    for (int level = 0; level < 100; ++level) {
        chain += "/d" + std::to_string(level);
        folder(chain);
        for (const char* suffix : {"a", "b", "c"})
            file(chain + "/f" + std::to_string(level) + suffix);
        expected += 4;
    }
    auto result = quiet_scan(path("root"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->entries.size(), expected);
    EXPECT_TRUE(result->errors.empty());
    std::size_t walked = 1;
    for (auto it = std::filesystem::recursive_directory_iterator(path("root"));
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        ++walked;
    }
    EXPECT_EQ(walked, expected);
}

TEST_F(WalkTest, PrunesClutterByNameWithItsContents) {
    folder("root/.Trashes/501");
    file("root/.Trashes/501/deleted.jpg");
    folder("root/.fseventsd");
    file("root/.fseventsd/0001");
    folder("root/System Volume Information");
    file("root/System Volume Information/IndexerVolumeGuid");
    file("root/._IMG_0001.JPG");
    file("root/THUMBS.DB");
    file("root/Thumbs.db.bak");
    folder("root/.Trash-501/files");
    folder("root/.trash-501");
    file("root/IMG_0001.JPG");

    auto result = quiet_scan(path("root"));
    ASSERT_TRUE(result);
    std::vector<std::string> paths = relative_paths(*result);
    std::sort(paths.begin(), paths.end());
    EXPECT_THAT(paths, ElementsAre(".", ".trash-501", "IMG_0001.JPG", "Thumbs.db.bak"));
    EXPECT_EQ(result->skipped_entries, 0u);
}

// The name rule drops the root's own entry but does not stop the walk: there is no "." entry, yet
// 501 and its file appear. No sorting is needed, as each folder holds one item and pre-order
// leaves a single possible order.
TEST_F(WalkTest, RootNamedAsClutterRecordsOnlyItsContents) {
    folder(".Trashes/501");
    file(".Trashes/501/a.jpg", 10);
    auto result = quiet_scan(path(".Trashes"));
    ASSERT_TRUE(result);
    EXPECT_THAT(relative_paths(*result), ElementsAre("501", "501/a.jpg"));
}

TEST_F(WalkTest, LinksAreItemsOfTheirOwnAndNeverEntered) {
    folder("outside");
    file("outside/secret.txt");
    folder("root/inner");
    file("root/inner/a.txt");
    link("inner", "root/linked.dir");    // into the tree
    link(path("outside"), "root/away");  // out of the tree
    link("missing-target", "root/dangling.lnk");

    auto result = quiet_scan(path("root"));
    ASSERT_TRUE(result) << result.error();
    std::vector<std::string> paths = relative_paths(*result);
    std::sort(paths.begin(), paths.end());
    EXPECT_THAT(paths,
                ElementsAre(".", "away", "dangling.lnk", "inner", "inner/a.txt", "linked.dir"));

    const ScanEntry* linked = find_entry(*result, "linked.dir");
    EXPECT_FALSE(linked->is_directory);
    EXPECT_EQ(linked->extension(), "dir");
    // lstat gives a link's size as the length of its target text: 5 for inner and 14 for
    // missing-target. A size read through the link would be that of the folder, and the dangling
    // link would have none.
    EXPECT_EQ(linked->size_bytes, std::string("inner").size());  // the link's own size
    const ScanEntry* dangling = find_entry(*result, "dangling.lnk");
    EXPECT_EQ(dangling->size_bytes, std::string("missing-target").size());
    EXPECT_TRUE(dangling->modified_at());
    EXPECT_TRUE(result->errors.empty());
}

// A link given as the root is entered, unlike links below it, but its entry still describes the
// link: not a folder, with the link's own name and extension.
TEST_F(WalkTest, RootThatIsALinkIsEntered) {
    folder("real/sub");
    file("real/sub/a.txt");
    link(path("real"), "entry.lnk");
    auto result = quiet_scan(path("entry.lnk"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_THAT(relative_paths(*result), ElementsAre(".", "sub", "sub/a.txt"));
    const ScanEntry& root = result->entries.front();
    EXPECT_FALSE(root.is_directory);
    EXPECT_EQ(root.file_name(), "entry.lnk");
    EXPECT_EQ(root.extension(), "lnk");
}

// Root is not held back by permission bits, so the scan runs as nobody, in a child process when
// the tests run as root. Nothing but the returned text crosses back, which is why the result is
// flattened with summary and checked here in the parent.
TEST_F(WalkTest, UnlistableFolderIsAnEntryFollowedByItsError) {
    folder("root/open");
    file("root/open/a.txt");
    folder("root/locked", 0);
    folder("root/.Spotlight-V100", 0);  // pruned: never listed, no error
    std::string root = path("root");
    std::string text = run_unprivileged([&] { return summary(quiet_scan(root)); });
    if (text.starts_with("SKIP")) GTEST_SKIP() << text;

    EXPECT_THAT(text, HasSubstr("E locked\n"));
    EXPECT_THAT(text, HasSubstr("E open/a.txt\n"));
    EXPECT_THAT(text, HasSubstr("X " + root + "/locked|IO error for operation on " + root +
                                "/locked: Permission denied (os error 13)\n"));
    EXPECT_THAT(text, HasSubstr("S 1\n"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("Spotlight")));
}

TEST_F(WalkTest, UnlistableRootGivesItsEntryAndOneError) {
    // The read bit is missing for the owner as well as for others, so listing fails whether the
    // scan runs as the folder's owner or as nobody.
    folder("root", 0311);  // can be entered and read for metadata, not listed
    std::string root = path("root");
    std::string text = run_unprivileged([&] { return summary(quiet_scan(root)); });
    if (text.starts_with("SKIP")) GTEST_SKIP() << text;
    EXPECT_EQ(text, "E .\nX " + root + "|IO error for operation on " + root +
                        ": Permission denied (os error 13)\nS 1\n");
}

// The error list stops at 20, but skipped_entries counts all 25. The 26 entries are these folders
// and the root, since a folder that cannot be listed is still recorded.
TEST_F(WalkTest, KeepsTwentyErrorsAndCountsThemAll) {
    for (int i = 0; i < 25; ++i) folder("root/d" + std::to_string(100 + i), 0);
    std::string root = path("root");
    std::string text = run_unprivileged([&] {
        auto result = quiet_scan(root);
        if (!result) return "FAIL " + result.error();
        return std::to_string(result->errors.size()) + " " +
               std::to_string(result->skipped_entries) + " " +
               std::to_string(result->entries.size());
    });
    if (text.starts_with("SKIP")) GTEST_SKIP() << text;
    EXPECT_EQ(text, "20 25 26");
}

TEST_F(WalkTest, CancelTakesEffectAtAnErrorItem) {
    for (int i = 0; i < 3; ++i) folder("root/d" + std::to_string(i), 0);
    std::string root = path("root");
    std::string text = run_unprivileged([&] {
        std::atomic<bool> cancel{false};
        std::vector<ScanProgress> reports;
        ScanEnvironment environment;
        auto clock = std::chrono::steady_clock::time_point{};
        // Each reading moves the clock on by a second, so the scan sees time pass. The cancel
        // below depends on a report made at exactly two entries.
        environment.now = [&] { return clock += std::chrono::seconds(1); };
        environment.report = [&](const ScanProgress& report) {
            reports.push_back(report);
            // Right after the first folder below the root: its error item comes next.
            if (report.entries_scanned == 2) cancel = true;
        };
        auto result = scan_folder("s", root, cancel, environment);
        const ScanProgress& last = reports.back();
        return (result ? std::string("done") : result.error()) + " " +
               std::to_string(last.entries_scanned) + " " + std::to_string(last.skipped_entries) +
               " " + (last.current_path ? "path" : "null");
    });
    if (text.starts_with("SKIP")) GTEST_SKIP() << text;
    // The two entries are the root and the first folder. That folder's error is not counted, so
    // the cancel flag wins over the error item, and the last report carries no current path.
    EXPECT_EQ(text, "Scan cancelled. 2 0 null");
}

// An invalid byte is shown as U+FFFD, so the two b folders get the same text and the one listed
// first is kept. Both hold an inside.txt, so the expected paths are the same whichever comes
// first.
TEST_F(WalkTest, NamesThatShowAlikeKeepOnlyTheFirst) {
    folder("root/b\xFF");
    file("root/b\xFF/inside.txt");
    folder("root/b\xFE");
    file("root/b\xFE/inside.txt");
    file("root/c\xEF\xBF\xBD");  // a real U+FFFD shows like an invalid byte
    file("root/c\xFD");
    file("root/e\xC3\xA9");  // valid names never collide
    file("root/e\xFF");

    auto result = quiet_scan(path("root"));
    ASSERT_TRUE(result);
    std::vector<std::string> paths = relative_paths(*result);
    std::set<std::string> unique(paths.begin(), paths.end());
    EXPECT_EQ(unique.size(), paths.size());
    std::sort(paths.begin(), paths.end());
    EXPECT_THAT(paths, ElementsAre(".", "b\xEF\xBF\xBD", "b\xEF\xBF\xBD/inside.txt",
                                   "c\xEF\xBF\xBD", "e\xC3\xA9", "e\xEF\xBF\xBD"));
    // One b folder and one c file are dropped. The dropped folder counts once; its inside.txt is
    // neither counted nor reported.
    EXPECT_EQ(result->skipped_entries, 2u);
    ASSERT_EQ(result->errors.size(), 2u);
    for (const ScanError& error : result->errors) {
        ASSERT_TRUE(error.path);
        EXPECT_THAT(*error.path, StartsWith(path("root/")));
        EXPECT_EQ(error.message,
                  "Skipped item whose name is not valid UTF-8 and shows like another item: " +
                      *error.path);
    }
}

TEST_F(WalkTest, DropsKernelPseudoFileSystemsBelowTheRoot) {
    folder("root/proc/1");
    file("root/proc/1/status");
    folder("root/sub/sys");
    file("root/sub/sys/kernel");
    folder("root/data");
    file("root/data/a.txt");
    folder("root/sub/proc-like");
    folder("root/sub/proc like/x");
    std::string root = path("root");
    // In a mountinfo line the fifth field is the mount point, and the type follows the lone dash.
    // A space in a path is written as \040, so the last line names "sub/proc like". The temporary
    // stream is closed at the end of the statement, so the file is complete before the scan
    // starts.
    std::ofstream(path("mountinfo"))
        << "22 1 0:5 / " << root << "/proc rw,nosuid - proc proc rw\n"
        << "23 1 0:6 / " << root << "/sub/sys rw shared:2 - sysfs sysfs rw\n"
        << "24 1 8:1 / " << root << "/data rw - ext4 /dev/sda1 rw\n"
        << "25 1 0:7 / " << root << "/sub/proc\\040like rw - proc proc rw\n";

    std::atomic<bool> cancel{false};
    ScanEnvironment environment;
    environment.mountinfo_path = path("mountinfo");
    auto result = scan_folder("s", root, cancel, environment);
    ASSERT_TRUE(result);
    std::vector<std::string> paths = relative_paths(*result);
    std::sort(paths.begin(), paths.end());
    // data stays because its mount is ext4, and proc-like because no mount names it: the type and
    // the mount point decide, not how the folder is called.
    EXPECT_THAT(paths, ElementsAre(".", "data", "data/a.txt", "sub", "sub/proc-like"));
    EXPECT_EQ(result->skipped_entries, 0u);
    EXPECT_TRUE(result->errors.empty());

    // A root inside such a file system is walked as given.
    auto inside = scan_folder("s", path("root/proc"), cancel, environment);
    ASSERT_TRUE(inside);
    EXPECT_THAT(relative_paths(*inside), ElementsAre(".", "1", "1/status"));
}

// Every item of a walk in one line: kind, depth, path, and the entry's own fields.
std::vector<std::string> walk_lines(const std::string& root, WalkOptions options) {
    std::vector<std::string> lines;
    // Uses the walker directly, so that kind and depth can be compared too and the read-ahead
    // options can be set. next() answers null when the walk is over.
    DirectoryWalker walker(root, std::move(options));
    while (const WalkItem* item = walker.next()) {
        std::string line = std::to_string(static_cast<int>(item->kind)) + " " +
                           std::to_string(item->depth) + " " + std::string(item->path);
        if (const ScanEntry* entry = item->entry) {
            line.append(" ").append(entry->relative_path());
            line.append("|").append(entry->file_name());
            // The dash keeps a missing extension apart from an empty one.
            line.append("|").append(entry->extension().value_or("-"));
            line.append("|").append(std::to_string(entry->size_bytes));
            line.append("|").append(entry->modified_at().value_or("-"));
            line.append(entry->is_directory ? "|d" : "|f");
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

TEST_F(WalkTest, ReadingAheadOnThreadsKeepsTheWalkOrder) {
    // Wide and deep folders, files before and after subfolders, names that show alike (their
    // read-ahead contents are dropped) and a pruned folder.
    for (int top = 0; top < 12; ++top) {
        std::string chain = "root/t" + std::to_string(top);
        for (int level = 0; level < 1 + top % 5; ++level) {
            folder(chain);
            // Depth and file count vary with the number: t7 gets 1 + 7 % 5 = 3 levels, with 1 + 49
            // % 9 = 5 files in the top one, then 6 and 7 in the folders below it.
            for (int f = 0; f < 1 + (top * 7 + level) % 9; ++f) {
                file(chain + "/f" + std::to_string(f), static_cast<std::size_t>(f));
            }
            chain += "/d" + std::to_string(level);
        }
    }
    // One folder of this pair is dropped for its alike name. a.txt and b.txt tell which one was
    // kept, so a threaded walk has to choose the same one as the walk without threads.
    folder("root/x\xFF/deep/er");
    file("root/x\xFF/deep/er/a.txt");
    folder("root/x\xFE/deep/er");
    file("root/x\xFE/deep/er/b.txt");
    folder("root/pruned/inside");
    file("root/pruned/inside/c.txt");

    auto options = [](std::size_t threads, std::size_t items) {
        WalkOptions walk;
        walk.pruned_relative_paths = {"pruned"};
        walk.read_ahead_threads = threads;
        walk.read_ahead_items = items;
        return walk;
    };
    std::vector<std::string> alone = walk_lines(path("root"), options(0, 1));
    ASSERT_GT(alone.size(), 100u);
    // A cap far below the tree's size makes the threads wait for the walk over and over.
    for (std::size_t items : {std::size_t{1}, std::size_t{8}, std::size_t{1} << 16}) {
        for (int round = 0; round < 5; ++round) {
            EXPECT_EQ(walk_lines(path("root"), options(4, items)), alone) << items;
        }
    }
}

TEST_F(WalkTest, StoppingPartWayWhileThreadsReadAheadLeavesNothingBehind) {
    // With its root the tree has 121 items, three for each of the 40 folders made here, so even
    // the latest stop, after 30, leaves the walk unfinished.
    for (int i = 0; i < 40; ++i) {
        folder("root/d" + std::to_string(i) + "/inner");
        file("root/d" + std::to_string(i) + "/inner/a.txt");
    }
    // /proc/self/task holds one entry per thread and /proc/self/fd one per open descriptor.
    // Listing the descriptors opens one more, which is in the earlier and the later count alike
    // and so cancels out.
    auto count = [](const char* folder) {
        return std::distance(std::filesystem::directory_iterator(folder),
                             std::filesystem::directory_iterator());
    };
    const auto threads = count("/proc/self/task");
    const auto descriptors = count("/proc/self/fd");
    for (int stop_after : {1, 2, 5, 30}) {
        {
            // The inner block ends the walker's life before the counts below, so its destructor
            // has to stop the threads and close their folders with the walk still under way.
            WalkOptions options;
            options.read_ahead_threads = 4;
            DirectoryWalker walker(path("root"), std::move(options));
            int taken = 0;
            while (taken < stop_after && walker.next() != nullptr) ++taken;
            EXPECT_EQ(taken, stop_after);
        }  // besides, the sanitizers report a leak or a read of a freed folder
        // Descriptors get no grace period, unlike threads: they have to be closed by the time the
        // destructor returns.
        EXPECT_LE(count("/proc/self/fd"), descriptors) << stop_after;
        // A joined thread may stay listed for a moment after its join returns.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (count("/proc/self/task") > threads && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_LE(count("/proc/self/task"), threads) << stop_after;
    }
}

}  // namespace
}  // namespace scanner
