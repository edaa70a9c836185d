/*
 * Exercises the two maintenance jobs on a scan's thumbnails: re-encoding those recorded as too
 * large, and clearing all of a scan's rows together with the files no other scan names. For
 * compaction, ready() plants a row and a file with a chosen recorded size, and a LadderEncoder
 * answers scripted sizes so that the order of qualities and the summary counts can be checked
 * exactly. One test runs the built-in encoder on a real image. The clearing tests use two scans
 * that share files, and a claimed root that has to make clearing wait its turn.
 */
#include "thumbnails/cache_maintenance.h"

#include <algorithm>
#include <map>

#include <gtest/gtest.h>
#include <vips/vips.h>

#include "cache_fixture.h"
#include "thumbnails/batch.h"
#include "thumbnails/cloud_thumbnails.h"
#include "thumbnails/display_thumbnails.h"
#include "thumbnails/previews.h"
#include "thumbnails/thumbnail_cache.h"

namespace {

using cache_test::CacheFixture;
using cache_test::SCAN;
using thumbnails::LocalThumbnailCompactionSummary;

class Maintenance : public CacheFixture {
  protected:
    std::filesystem::path v1() const { return data / "thumbnails" / "v1"; }

    // A ready row whose file holds `bytes` (no file when `bytes` is absent) and whose recorded
    // size is `recorded`.
    std::filesystem::path ready(const std::string& relative_path, std::int64_t recorded,
                                const std::optional<std::string>& bytes = "file",
                                const std::string& scan_id = SCAN) {
        // The file name comes from the relative path and not from the scan id, so the same name
        // under two scans means one shared file.
        auto path = v1() / (relative_path + ".jpg");
        std::filesystem::create_directories(v1());
        if (bytes) fixtures::write_file(path, *bytes);
        // The recorded size is independent of the file, which by default holds the four bytes
        // "file". The type is image/png so that a change to image/jpeg shows; source size 9, the
        // source time and orientation 6 are there to be found unchanged.
        auto written = catalogue::upsert_thumbnail_record(data, scan_id, relative_path,
                                                          path.string(), "image/png", recorded, 9,
                                                          "2024-01-01T00:00:00+00:00", 6);
        EXPECT_TRUE(written) << written.error();
        return path;
    }
};

// Answers bytes of the size given per quality and records the qualities asked.
struct LadderEncoder {
    std::map<std::uint8_t, std::size_t> sizes;
    std::vector<std::uint8_t> asked;
    thumbnails::CompactionEncoder encoder() {
        // Captures `this`, so the LadderEncoder must outlive the encoder it hands out.
        return [this](const std::filesystem::path&, std::uint8_t quality) {
            asked.push_back(quality);
            auto size = sizes.find(quality);
            // A quality absent from the map stands for an encoder failure, so an empty map fails
            // on the first call.
            if (size == sizes.end()) {
                return util::Result<thumbnails::EncodedThumbnail>(util::fail("encoder broke"));
            }
            return util::Result<thumbnails::EncodedThumbnail>(
                thumbnails::EncodedThumbnail{"image/jpeg", std::string(size->second, 'j'), {}});
        };
    }
};

TEST_F(Maintenance, CompactionThresholdIsInclusive) {
    save_scan(SCAN, {cache_test::entry_for("at.jpg", std::nullopt),
                     cache_test::entry_for("above.jpg", std::nullopt)});
    // The recorded sizes lie on either side of the limit: 153'600 is left alone and one byte more
    // is compacted. Both files really hold four bytes, so it is the row's size that decides.
    auto at = ready("at.jpg", 153'600);
    auto above = ready("above.jpg", 153'601);
    LadderEncoder ladder{{{72, 100'000}}, {}};
    auto summary =
        thumbnails::compact_local_thumbnails_for_scan_blocking(app_data(), SCAN, ladder.encoder());
    ASSERT_TRUE(summary) << summary.error();
    // Two rows were looked at, one compacted, one skipped and none failed. Before: 153'600 +
    // 153'601 = 307'201. After: 153'600 + 100'000 = 253'600, as a skipped row counts the same on
    // both sides.
    EXPECT_EQ(*summary, (LocalThumbnailCompactionSummary{2, 1, 1, 0, 307'201, 253'600}));
    EXPECT_EQ(ladder.asked, std::vector<std::uint8_t>{72});
    EXPECT_EQ(fixtures::read_file(at), "file");
    EXPECT_EQ(std::filesystem::file_size(above), 100'000u);
    auto compacted = row("above.jpg");
    EXPECT_EQ(compacted->size_bytes, 100'000);
    EXPECT_EQ(compacted->content_type, "image/jpeg");
    EXPECT_EQ(compacted->cache_path, above.string());
    // Source size and time decide whether a later run still takes the row as cached, so compaction
    // must carry them over.
    EXPECT_EQ(compacted->source_size_bytes, 9);
    EXPECT_EQ(compacted->source_modified_at, "2024-01-01T00:00:00+00:00");
    EXPECT_EQ(compacted->orientation, 6);
}

TEST_F(Maintenance, CompactingAFileTwoScansShareRecordsItInBothRows) {
    save_scan(SCAN, {cache_test::entry_for("big.jpg", std::nullopt)});
    save_scan("scan-b", {cache_test::entry_for("big.jpg", std::nullopt)}, "/media/other");
    auto shared = ready("big.jpg", 200'000);
    // No bytes are passed, so the file written for the first scan stays as it is and just a second
    // row is added.
    ready("big.jpg", 200'000, std::nullopt, "scan-b");  // names the same file
    LadderEncoder ladder{{{72, 100'000}}, {}};
    auto summary =
        thumbnails::compact_local_thumbnails_for_scan_blocking(app_data(), SCAN, ladder.encoder());
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->compacted, 1u);
    EXPECT_EQ(std::filesystem::file_size(shared), 100'000u);
    // Compaction ran for one scan, yet both rows must follow: a row left at 200'000 and image/png
    // would misdescribe the rewritten file.
    for (const char* scan_id : {SCAN, "scan-b"}) {
        auto recorded = row("big.jpg", scan_id);
        ASSERT_TRUE(recorded) << scan_id;
        EXPECT_EQ(recorded->cache_path, shared.string()) << scan_id;
        EXPECT_EQ(recorded->size_bytes, 100'000) << scan_id;
        EXPECT_EQ(recorded->content_type, "image/jpeg") << scan_id;
        EXPECT_EQ(recorded->orientation, 6) << scan_id;
    }
}

TEST_F(Maintenance, QualityLadderStopsAtTheFirstFitAndKeepsTheSmallest) {
    struct Case {
        const char* name;
        std::map<std::uint8_t, std::size_t> sizes;
        std::int64_t recorded;
        std::vector<std::uint8_t> asked;
        std::optional<std::size_t> written;  // none: the file is untouched
        LocalThumbnailCompactionSummary summary;
    };
    // Qualities are tried as 72, 64, 56, 48 until a result fits in 153'600. In the first case
    // 160'000 is too large and 150'000 fits, so 56 is not asked although it would give 90'000. In
    // the second nothing fits and the smallest, 160'000 from quality 64, is written rather than
    // the last, 161'000. In the third 200'000 merely equals the recorded size, so the row counts
    // as skipped. In the fourth quality 64 fails, and the 170'000 already in hand is dropped: the
    // row counts as failed.
    const Case cases[] = {
        {"fits at 64",
         {{72, 160'000}, {64, 150'000}, {56, 90'000}, {48, 80'000}},
         400'000,
         {72, 64},
         150'000,
         {1, 1, 0, 0, 400'000, 150'000}},
        {"never fits: smallest",
         {{72, 170'000}, {64, 160'000}, {56, 165'000}, {48, 161'000}},
         400'000,
         {72, 64, 56, 48},
         160'000,
         {1, 1, 0, 0, 400'000, 160'000}},
        {"not smaller than recorded",
         {{72, 200'000}, {64, 200'000}, {56, 200'000}, {48, 200'000}},
         200'000,
         {72, 64, 56, 48},
         std::nullopt,
         {1, 0, 1, 0, 200'000, 200'000}},
        {"error after a result",
         {{72, 170'000}},
         400'000,
         {72, 64},
         std::nullopt,
         {1, 0, 0, 1, 400'000, 400'000}},
    };
    for (const auto& c : cases) {
        // Each case gets its own data folder, so rows and files of the case before do not enter
        // the counts. `data` must be switched before save_scan() and ready(), which both read it.
        testing_support::TempFolder fresh;
        data = fresh / "data";
        save_scan(SCAN, {cache_test::entry_for("a.jpg", std::nullopt)});
        auto path = ready("a.jpg", c.recorded);
        LadderEncoder ladder{c.sizes, {}};
        auto summary = thumbnails::compact_local_thumbnails_for_scan_blocking(app_data(), SCAN,
                                                                              ladder.encoder());
        ASSERT_TRUE(summary) << c.name << ": " << summary.error();
        EXPECT_EQ(*summary, c.summary) << c.name;
        EXPECT_EQ(ladder.asked, c.asked) << c.name;
        if (c.written) {
            EXPECT_EQ(std::filesystem::file_size(path), *c.written) << c.name;
            EXPECT_EQ(row("a.jpg")->size_bytes, static_cast<std::int64_t>(*c.written)) << c.name;
        } else {
            EXPECT_EQ(fixtures::read_file(path), "file") << c.name;
            EXPECT_EQ(row("a.jpg")->size_bytes, c.recorded) << c.name;
        }
    }
}

TEST_F(Maintenance, MissingFilesAreSkippedAndEmptyScansAnswerZeros) {
    save_scan(SCAN, {cache_test::entry_for("gone.jpg", std::nullopt)});
    // The scan has an entry but no thumbnail row yet, so there is nothing to count and the summary
    // is all zeros.
    auto empty = thumbnails::compact_local_thumbnails_for_scan_blocking(app_data(), SCAN);
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, LocalThumbnailCompactionSummary{});
    // The row exists but its file does not. It counts as skipped, not failed, and its recorded
    // 500'000 goes into both totals. The empty ladder would fail if asked, so the zero failures
    // also show that the encoder was not reached.
    ready("gone.jpg", 500'000, std::nullopt);
    LadderEncoder ladder;
    auto summary =
        thumbnails::compact_local_thumbnails_for_scan_blocking(app_data(), SCAN, ladder.encoder());
    ASSERT_TRUE(summary);
    EXPECT_EQ(*summary, (LocalThumbnailCompactionSummary{1, 0, 1, 0, 500'000, 500'000}));
    EXPECT_TRUE(ladder.asked.empty());
}

TEST_F(Maintenance, RealEncoderShrinksALargeThumbnail) {
    save_scan(SCAN, {cache_test::entry_for("noise.jpg", std::nullopt)});
    // The test calls libvips directly below, before the code under test has run, so the library
    // has to be started here.
    platform::init_image_io();
    VipsImage* noise = nullptr;
    // Noise compresses badly, which pushes a 900 by 700 JPEG at quality 100 over the limit. The
    // noise comes out as floating point, hence the cast to 8 bits before saving.
    ASSERT_EQ(vips_gaussnoise(&noise, 900, 700, "sigma", 80.0, "mean", 128.0, nullptr), 0);
    VipsImage* typed = nullptr;
    ASSERT_EQ(vips_cast_uchar(noise, &typed, nullptr), 0);
    g_object_unref(noise);
    std::string big = fixtures::save(typed, ".jpg[Q=100]");
    ASSERT_GT(big.size(), thumbnails::COMPACTION_THRESHOLD_BYTES);
    auto path = ready("noise.jpg", static_cast<std::int64_t>(big.size()), big);

    // No encoder is passed, so the built-in one runs.
    auto summary = thumbnails::compact_local_thumbnails_for_scan_blocking(app_data(), SCAN);
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->compacted, 1u);
    EXPECT_LT(summary->after_bytes, summary->before_bytes);
    auto rewritten = fixtures::read_file(path);
    // With a single row, the total after compaction must equal the size of the one file on disk.
    EXPECT_EQ(rewritten.size(), summary->after_bytes);
    EXPECT_LT(rewritten.size(), big.size());
    auto size = fixtures::image_size(rewritten);
    // The source was 900 wide, so a longest edge of at most 640 shows that the image was scaled
    // down and not just saved at a lower quality.
    EXPECT_LE(std::max(size.width, size.height), 640);
    EXPECT_GT(size.width, 0);
}

TEST_F(Maintenance, ClearingAScanRemovesItsUnreferencedFilesAndTheEmptyV1Folder) {
    save_scan(SCAN, {cache_test::entry_for("a.jpg", std::nullopt),
                     cache_test::entry_for("b.jpg", std::nullopt)});
    save_scan("scan-b", {cache_test::entry_for("b.jpg", std::nullopt)}, "/media/other");
    auto a = ready("a.jpg", 10);
    auto b = ready("b.jpg", 10);
    ASSERT_TRUE(catalogue::upsert_thumbnail_record(
        data, "scan-b", "b.jpg", b.string(), "image/jpeg", 10, 9, std::nullopt, std::nullopt));
    ASSERT_TRUE(thumbnails::clear_local_thumbnails_blocking(app_data(), SCAN));
    EXPECT_FALSE(row("a.jpg"));
    EXPECT_FALSE(row("b.jpg"));
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_TRUE(std::filesystem::exists(b));  // scan-b still refers to it

    // This removes the last row naming b's file, so the file goes, and "v1", now empty, goes with
    // it.
    ASSERT_TRUE(thumbnails::clear_local_thumbnails_blocking(app_data(), "scan-b"));
    EXPECT_FALSE(std::filesystem::exists(v1()));
    EXPECT_TRUE(std::filesystem::is_directory(data / "thumbnails"));
    // Nothing left to delete is no error.
    EXPECT_TRUE(thumbnails::clear_local_thumbnails_blocking(app_data(), "scan-b"));
}

TEST_F(Maintenance, ClearingAScanTakesItsCopiesAndKeepsWhatAnotherScanNames) {
    auto a = put("a.jpg", fixtures::jpeg(300, 200));
    auto b = put("b.jpg", fixtures::jpeg(300, 200));
    save_scan(SCAN, {a, b});
    save_scan("scan-b", {b}, "/media/other");
    for (const auto& entry : {a, b}) {
        // step() writes the primary and its display copy; the preview and cloud calls below add
        // one file each.
        ASSERT_EQ(*step(entry), thumbnails::ThumbnailOutcome::Generated);
        const std::string path(entry.relative_path());
        auto preview = thumbnails::get_or_generate_local_preview_blocking(
            app_data(), SCAN, drive.string(), path, sources);
        ASSERT_TRUE(preview && *preview) << path;
        auto cloud = thumbnails::get_cloud_thumbnail_blocking(app_data(), SCAN, path, sources);
        ASSERT_TRUE(cloud && *cloud) << path;
    }
    ASSERT_EQ(cache_files().size(), 8u);  // primary, display, preview and cloud copy of each
    // scan-b took over b's thumbnail, so it names b's file and would make the same copies.
    ASSERT_EQ(*catalogue::copy_reusable_thumbnail_records(data, {SCAN}, "scan-b"), 1u);
    auto kept = *row("b.jpg", "scan-b");
    // Three of the eight files stay. The four made from a.jpg go, and so does b's preview,
    // although scan-b still names b's primary file.
    std::vector<std::string> expected = {
        std::filesystem::path(kept.cache_path).filename().string(),
        thumbnails::display_thumbnail_cache_path(app_data(), kept)->filename().string(),
        thumbnails::cloud_thumbnail_cache_path(app_data(), kept)->filename().string()};
    std::sort(expected.begin(), expected.end());

    ASSERT_TRUE(thumbnails::clear_local_thumbnails_blocking(app_data(), SCAN));
    EXPECT_FALSE(row("a.jpg"));
    EXPECT_EQ(cache_files(), expected);
    // The files left must also be usable: scan-b can still show its thumbnail from the cache.
    auto shown = thumbnails::local_thumbnail_from_cache(app_data(), "scan-b", "b.jpg");
    EXPECT_TRUE(shown && *shown);

    ASSERT_TRUE(thumbnails::clear_local_thumbnails_blocking(app_data(), "scan-b"));
    // The folder is removed when it is empty, so its absence shows that the display and cloud
    // copies went along with the primary.
    EXPECT_FALSE(std::filesystem::exists(v1()));
}

TEST_F(Maintenance, ClearingIsRefusedWhileABatchRunsOnTheDrive) {
    save_scan(SCAN, {cache_test::entry_for("a.jpg", std::nullopt)});
    auto a = ready("a.jpg", 10);
    {
        // The claim lasts until the end of this block. Its key is built with a trailing slash
        // while the scan was saved without one, so the refusal also depends on both spellings
        // giving the same key.
        auto batch = thumbnails::ActiveThumbnailRootGuard::claim(
            thumbnails::active_thumbnail_root_key(drive.string() + "/"));
        ASSERT_TRUE(batch) << batch.error();
        auto refused = thumbnails::clear_local_thumbnails_blocking(app_data(), SCAN);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), thumbnails::THUMBNAIL_ROOT_BUSY);
        // The refusal comes before anything is deleted, so both the row and the file are still
        // there.
        EXPECT_TRUE(row("a.jpg"));
        EXPECT_TRUE(std::filesystem::exists(a));
    }
    ASSERT_TRUE(thumbnails::clear_local_thumbnails_blocking(app_data(), SCAN));
    EXPECT_FALSE(row("a.jpg"));
    EXPECT_FALSE(std::filesystem::exists(a));
    // The guard was given back: a batch may start again.
    EXPECT_TRUE(thumbnails::ActiveThumbnailRootGuard::claim(
        thumbnails::active_thumbnail_root_key(drive.string())));
}

}  // namespace
