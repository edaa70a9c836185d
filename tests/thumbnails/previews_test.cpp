/*
 * Follows a preview request from the saved scan through the drive to the cache. Each test puts
 * files on the drive, saves matching scan entries and then asks for a preview by relative path.
 * The order of the checks matters: the catalogue answers null first, then the root must exist,
 * then the path is tested, and a cached preview counts only after that. The shared engine call
 * counter shows whether an image was really made.
 */
#include "thumbnails/previews.h"

#include <gtest/gtest.h>

#include "cache_fixture.h"
#include "thumbnails/thumbnail_cache.h"
#include "util/base64.h"

namespace {

using cache_test::CacheFixture;
using cache_test::SCAN;

class Previews : public CacheFixture {
  protected:
    // Uses the fixture's drive as root unless a test passes another one, such as a folder that
    // does not exist.
    util::Result<std::optional<thumbnails::ScanThumbnail>> preview(
        const std::string& relative_path, std::optional<std::string> root = std::nullopt) {
        return thumbnails::get_or_generate_local_preview_blocking(
            app_data(), SCAN, root.value_or(drive.string()), relative_path, sources);
    }
};

TEST_F(Previews, MadeOnceThenAnsweredFromTheCacheAsJpeg) {
    auto entry = put("Photo.JPG", fixtures::jpeg(2400, 1200));
    save_scan(SCAN, {entry});
    auto made = preview("Photo.JPG");
    ASSERT_TRUE(made) << made.error();
    ASSERT_TRUE(*made);
    auto bytes = util::base64_decode((*made)->data_base64);
    ASSERT_TRUE(bytes);
    auto size = fixtures::image_size(*bytes);
    // The longer side shrinks from 2400 to 1800, a factor of 0.75.
    EXPECT_EQ(std::max(size.width, size.height), 1800);
    auto path =
        thumbnails::local_preview_cache_path(app_data(), drive.string(), entry, entry.size_bytes);
    ASSERT_TRUE(path);
    // The cache file holds exactly the bytes that were answered, so it can be served later without
    // encoding again.
    EXPECT_EQ(fixtures::read_file(*path), *bytes);

    // Taken after the first request, so an unchanged count proves that the second one did no image
    // work.
    const int calls = *engine_calls;
    auto cached = preview("Photo.JPG");
    // The first half checks for an error and the second for a null answer.
    ASSERT_TRUE(cached && *cached);
    EXPECT_EQ(*engine_calls, calls);
    EXPECT_EQ((*cached)->content_type, "image/jpeg");
    EXPECT_EQ((*cached)->orientation, std::nullopt);
    EXPECT_EQ((*cached)->data_base64, (*made)->data_base64);
    // No catalogue row for previews.
    EXPECT_FALSE(row("Photo.JPG"));

    // A changed file gets a new preview; the old one stays.
    fixtures::write_file(drive / "Photo.JPG", fixtures::jpeg(2000, 1000));
    auto changed = preview("Photo.JPG");
    ASSERT_TRUE(changed && *changed);
    EXPECT_TRUE(std::filesystem::exists(*path));
    EXPECT_EQ(cache_files().size(), 2u);
}

TEST_F(Previews, NullWithoutTouchingTheDrive) {
    auto text = put("notes.txt", "x");
    scanner::ScanEntry folder;
    folder.set_relative_path("folder");
    folder.set_file_name("folder");
    folder.is_directory = true;
    save_scan(SCAN, {text, folder});
    // One path is no image, one is a folder and one has no entry in the scan; each is settled from
    // the saved scan.
    for (const char* relative_path : {"notes.txt", "folder", "not-catalogued.jpg"}) {
        // The root does not exist: these answer before it is looked at.
        auto answer = preview(relative_path, (scratch / "gone").string());
        ASSERT_TRUE(answer) << relative_path << ": " << answer.error();
        EXPECT_FALSE(*answer) << relative_path;
    }
}

TEST_F(Previews, DisconnectedDriveFailsEvenWithACachedPreview) {
    auto entry = put("a.jpg", fixtures::jpeg(400, 300));
    save_scan(SCAN, {entry});
    ASSERT_TRUE(preview("a.jpg"));
    ASSERT_EQ(cache_files().size(), 1u);
    // Renaming the drive folder stands for unplugging it. The cached file is still there, yet the
    // request must fail, so the root is checked before the cache is used.
    std::filesystem::rename(drive, scratch / "unplugged");
    auto answer = preview("a.jpg");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Preview root folder does not exist.");
}

TEST_F(Previews, PathChecks) {
    testing_support::TempFolder outside;
    fixtures::write_file(outside / "secret.jpg", fixtures::jpeg(64, 64));
    std::filesystem::create_symlink(outside / "secret.jpg", drive / "link.jpg");
    std::filesystem::create_directories(drive / "dir.jpg");
    // Without entries in the scan these paths would answer null at the catalogue step and never
    // reach the path checks.
    save_scan(SCAN, {cache_test::entry_for("link.jpg", std::nullopt),
                     cache_test::entry_for("missing.jpg", std::nullopt),
                     cache_test::entry_for("dir.jpg", std::nullopt)});
    auto link = preview("link.jpg");
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error(), "Preview path is outside the selected scan root.");
    auto missing = preview("missing.jpg");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "Could not read preview file metadata: No such file or directory (os error 2)");
    // The name looks like a photo, but the path is a folder on the drive, which gives null and not
    // an error.
    auto dir = preview("dir.jpg");
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_FALSE(*dir);
    // All three requests end before any image work starts.
    EXPECT_EQ(*engine_calls, 0);
}

}  // namespace
