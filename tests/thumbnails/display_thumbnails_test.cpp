/*
 * Checks the small display copies derived from primary thumbnails, whose longer side is 180
 * pixels. A copy is made either when the primary is written or when it is first asked for, and is
 * then kept at a path derived from the primary's row. The tests set up a scan, rows and primary
 * files, then compare the answers with the files on disk. They also pin down which problems drop
 * one item, which fail the whole call, and how the repairing call differs from the strict one.
 */
#include "thumbnails/display_thumbnails.h"

#include <gtest/gtest.h>

#include "cache_fixture.h"
#include "thumbnails/thumbnail_cache.h"
#include "util/base64.h"

namespace {

using cache_test::CacheFixture;
using cache_test::SCAN;

// Rebuilds the cache path from the row's primary path, source time and source size, together with
// the dimension 180 and the tag display-v2. These have to agree with what the code under test
// uses, or the existence checks look at another file.
std::filesystem::path display_path_of(const util::Result<std::filesystem::path>& data,
                                      const catalogue::LocalThumbnailRecord& row) {
    auto entry = cache_test::entry_for(row.relative_path, row.source_modified_at);
    return *thumbnails::local_thumbnail_cache_path_with_dimension(
        data, row.cache_path, entry, static_cast<std::uint64_t>(row.source_size_bytes), 180,
        "display-v2");
}

fixtures::Size size_of(const thumbnails::ScanThumbnail& thumbnail) {
    return fixtures::image_size(*util::base64_decode(thumbnail.data_base64));
}

TEST_F(CacheFixture, WritingAPrimaryWarmsItsDisplayCopy) {
    auto entry = put("a.jpg", fixtures::jpeg(1200, 600));
    save_scan(SCAN, {entry});
    ASSERT_EQ(*step(entry), thumbnails::ThumbnailOutcome::Generated);
    auto written = row("a.jpg");
    auto display = display_path_of(app_data(), *written);
    // No display thumbnail has been asked for yet, so the file can only come from the step that
    // wrote the primary. 1200 × 600 fitted to 180 gives 180 × 90.
    ASSERT_TRUE(std::filesystem::exists(display));
    auto size = fixtures::image_size(fixtures::read_file(display));
    EXPECT_EQ(size.width, 180);
    EXPECT_EQ(size.height, 90);
}

TEST_F(CacheFixture, DisplayCopiesAreMadeOnDemandWithTheRowsOrientation) {
    auto a = put("a.jpg", fixtures::jpeg(640, 320));
    auto b = put("b.jpg", fixtures::jpeg(320, 640));
    save_scan(SCAN, {a, b, cache_test::entry_for("c.jpg", std::nullopt),
                     cache_test::entry_for("d.jpg", std::nullopt)});
    // Primary files written by hand: no warming happened.
    auto primary = [&](const std::string& relative_path, std::optional<std::uint16_t> orientation) {
        auto path = data / "thumbnails" / "v1" / (relative_path + "-primary.jpg");
        std::filesystem::create_directories(path.parent_path());
        // The full-size source serves as the primary, so the 180 pixel copy still has to be made
        // by the call under test.
        fixtures::write_file(path, fixtures::read_file(drive / relative_path));
        EXPECT_TRUE(catalogue::upsert_thumbnail_record(data, SCAN, relative_path, path.string(),
                                                       "image/jpeg", 100, 5, "2024-01-01",
                                                       orientation));
    };
    primary("a.jpg", 6);
    primary("b.jpg", std::nullopt);
    // c: ready, but its primary file is gone; d: failed.
    ASSERT_TRUE(catalogue::upsert_thumbnail_record(data, SCAN, "c.jpg", (data / "gone").string(),
                                                   "image/jpeg", 1, 1, std::nullopt, std::nullopt));
    ASSERT_TRUE(
        catalogue::upsert_thumbnail_status(data, SCAN, "d.jpg", "failed", "x", 1, std::nullopt));

    // Five paths are asked for and two answered. A missing primary file, a failed row and a path
    // without a row each drop their item without failing the call.
    auto items = thumbnails::get_local_display_thumbnails_blocking(
        app_data(), SCAN, {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "none.jpg"});
    ASSERT_TRUE(items) << items.error();
    ASSERT_EQ(items->size(), 2u);
    for (const auto& item : *items) {
        EXPECT_EQ(item.thumbnail.content_type, "image/jpeg");
        auto size = size_of(item.thumbnail);
        // The longer side is checked because a is landscape and b portrait: 640 × 320 becomes 180
        // × 90, and 320 × 640 becomes 90 × 180.
        EXPECT_EQ(std::max(size.width, size.height), 180) << item.relative_path;
        EXPECT_EQ(item.thumbnail.orientation,
                  item.relative_path == "a.jpg" ? std::optional<std::uint16_t>(6) : std::nullopt);
        EXPECT_TRUE(std::filesystem::exists(display_path_of(app_data(), *row(item.relative_path))));
    }
    // The second call reads the files just made.
    auto again = thumbnails::get_local_display_thumbnails_blocking(app_data(), SCAN, {"a.jpg"});
    ASSERT_TRUE(again && again->size() == 1u);
    // Picks the item for a by its path, so the test does not depend on the order of the first
    // answer.
    EXPECT_EQ((*again)[0].thumbnail,
              (*items)[0].relative_path == "a.jpg" ? (*items)[0].thumbnail : (*items)[1].thumbnail);

    // An empty list succeeds even though the app data folder is itself an error, so the folder's
    // error must not be reported before the list is looked at.
    auto empty =
        thumbnails::get_local_display_thumbnails_blocking(util::fail("no app data"), SCAN, {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST_F(CacheFixture, RepairAnswersThePrimaryWhereTheCopyCannotBeMade) {
    save_scan(SCAN, {cache_test::entry_for("a.png", std::nullopt)});
    auto path = data / "thumbnails" / "v1" / "primary.jpg";
    std::filesystem::create_directories(path.parent_path());
    // The file exists under a ready row but cannot be decoded. That is a different case from a
    // missing file, which is merely left out.
    fixtures::write_file(path, "these bytes are no image");
    ASSERT_TRUE(catalogue::upsert_thumbnail_record(data, SCAN, "a.png", path.string(), "image/png",
                                                   24, 3, std::nullopt, 3));

    // One undecodable primary fails the whole strict call, rather than dropping its item.
    auto strict = thumbnails::get_local_display_thumbnails_blocking(app_data(), SCAN, {"a.png"});
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().rfind("Could not decode local display thumbnail: ", 0), 0u)
        << strict.error();

    auto repaired =
        thumbnails::repair_local_display_thumbnails_blocking(app_data(), SCAN, {"a.png"});
    ASSERT_TRUE(repaired) << repaired.error();
    ASSERT_EQ(repaired->size(), 1u);
    // The repairing call hands back the primary's bytes unchanged, with the row's content type and
    // orientation. 24 is the length of the text written above.
    EXPECT_EQ((*repaired)[0].thumbnail,
              (thumbnails::ScanThumbnail{"image/png",
                                         util::base64_encode("these bytes are no image"), 24, 3}));
}

}  // namespace
