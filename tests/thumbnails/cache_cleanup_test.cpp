/*
 * Checks that deleting a list of thumbnail cache paths removes files no catalogue row names and
 * leaves alone files a row still names, paths outside the cache folder and a list with nothing in
 * it. The fixture saves an entry-free scan "s1", under which rows can then be recorded. A test
 * puts files on disk, records rows for some of them, passes paths to clean() and looks at what is
 * left. The tests also pin the error texts and when a folder that has become empty goes too.
 */
#include "thumbnails/cache_cleanup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "catalogue/fixture.h"
#include "catalogue/save_scan.h"
#include "catalogue/thumbnail_records.h"

namespace {

using catalogue_test::scan_of;
using testing_support::TempFolder;
namespace fs = std::filesystem;

void touch(const fs::path& path) {
    // An ofstream does not create missing folders and would fail silently, so the parents are made
    // first.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "jpeg";
}

class CacheCleanup : public ::testing::Test {
  protected:
    void SetUp() override {
        auto saved = catalogue::import_catalogue_scan(temp.path(), "s1", scan_of("/r", {}), "p");
        ASSERT_TRUE(saved) << saved.error();
        // The cache folder is just named here; touch() creates it with the first file.
        cache = temp.path() / "thumbnails";
    }
    void record(const std::string& relative_path, const fs::path& cache_path) {
        auto row = catalogue::upsert_thumbnail_record(temp.path(), "s1", relative_path,
                                                      cache_path.string(), "image/jpeg", 4, 4,
                                                      std::nullopt, std::nullopt);
        ASSERT_TRUE(row) << row.error();
    }
    util::Status clean(const std::vector<std::string>& paths) {
        return thumbnails::delete_unreferenced_thumbnail_cache_paths(temp.path(), paths);
    }
    TempFolder temp;
    fs::path cache;
};

TEST(ThumbnailCacheDir, AppDataFolderJoinedWithThumbnails) {
    auto dir = thumbnails::thumbnail_cache_dir(fs::path("/data/app"));
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, fs::path("/data/app/thumbnails"));
    // The folder argument is itself a result, so a failed lookup comes back as an error with a
    // prefix before its own text.
    auto failed = thumbnails::thumbnail_cache_dir(util::fail("no home"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Could not resolve app data folder: no home");
    EXPECT_FALSE(fs::exists("/data/app/thumbnails"));
}

TEST_F(CacheCleanup, DeletesUnreferencedKeepsReferencedAndRemovesEmptyFolder) {
    const fs::path kept = cache / "v1" / "aaaaaaaaaaaaaaaa.jpg";
    const fs::path gone = cache / "v1" / "bbbbbbbbbbbbbbbb.jpg";
    touch(kept);
    touch(gone);
    record("kept.jpg", kept);
    // The repeated path and the blank one must not turn the call into an error, although the file
    // is gone after its first deletion.
    ASSERT_TRUE(clean({gone.string(), gone.string(), "", kept.string()}));
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(gone));

    // The last file of "v1" takes the folder with it; the cache folder itself stays.
    ASSERT_TRUE(catalogue::delete_thumbnail_records(temp.path(), "s1"));
    ASSERT_TRUE(clean({kept.string()}));
    EXPECT_FALSE(fs::exists(cache / "v1"));
    EXPECT_TRUE(fs::is_directory(cache));
}

TEST_F(CacheCleanup, MissingFilesAndFoldersWithOtherFilesAreFine) {
    const fs::path display = cache / "v1" / "cccccccccccccccc.jpg";
    const fs::path recorded = cache / "v1" / "dddddddddddddddd.jpg";
    touch(display);
    touch(recorded);
    // No row was recorded for either path, so the existing file goes. The file left off the list
    // stays and keeps "v1" from being empty.
    ASSERT_TRUE(clean({recorded.string(), (cache / "v1" / "missing.jpg").string()}));
    EXPECT_FALSE(fs::exists(recorded));
    EXPECT_TRUE(fs::exists(display));
    // A file directly in the cache folder never takes the cache folder with it.
    const fs::path top = cache / "top.jpg";
    touch(top);
    ASSERT_TRUE(clean({top.string()}));
    EXPECT_FALSE(fs::exists(top));
    EXPECT_TRUE(fs::is_directory(cache));
}

TEST_F(CacheCleanup, PathsOutsideTheCacheFolderAreSkipped) {
    const fs::path outside = temp.path() / "photos" / "keep.jpg";
    // "thumbnails-old" begins with the text "thumbnails", so a plain prefix comparison would take
    // this file for one in the cache.
    const fs::path sibling = temp.path() / "thumbnails-old" / "v1" / "x.jpg";
    touch(outside);
    touch(sibling);
    touch(cache / "v1" / "inside.jpg");
    const fs::path link = cache / "v1" / "link";
    // The link gives "link/.." two readings: by text it is "v1", which holds inside.jpg, but the
    // file system follows the link first and arrives in the temp folder.
    fs::create_directory_symlink(temp.path() / "photos", link);
    // No row names these files, so it is the path checks and not a reference that keep them.
    // Skipped paths are not reported: the call succeeds.
    const std::vector<std::string> hostile = {
        outside.string(),
        sibling.string(),
        (cache / "v1" / ".." / ".." / "photos" / "keep.jpg").string(),
        (link / ".." / "inside.jpg").string(),
        "photos/keep.jpg",
        cache.string(),
        (cache / ".").string(),
    };
    ASSERT_TRUE(clean(hostile));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(sibling));
    EXPECT_TRUE(fs::exists(cache / "v1" / "inside.jpg"));
    EXPECT_TRUE(fs::is_directory(cache));
}

TEST_F(CacheCleanup, FailuresAreWorded) {
    // A folder where a file is expected cannot be unlinked.
    const fs::path folder = cache / "v1" / "folder.jpg";
    fs::create_directories(folder);
    auto status = clean({folder.string()});
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "Could not delete thumbnail cache file " + folder.string() +
                                  ": Is a directory (os error 21)");
    // No catalogue to ask: nothing is deleted.
    const fs::path file = cache / "v1" / "e.jpg";
    touch(file);
    auto unresolved = thumbnails::delete_unreferenced_thumbnail_cache_paths(util::fail("no home"),
                                                                            {file.string()});
    ASSERT_FALSE(unresolved);
    EXPECT_EQ(unresolved.error(), "Could not resolve app data folder: no home");
    EXPECT_TRUE(fs::exists(file));
    // An empty list asks nobody.
    EXPECT_TRUE(thumbnails::delete_unreferenced_thumbnail_cache_paths(util::fail("no home"), {""}));
}

}  // namespace
