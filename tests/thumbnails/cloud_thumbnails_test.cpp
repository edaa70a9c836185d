/*
 * Checks both directions of cloud thumbnails against a temporary catalogue and cache. Going out, a
 * catalogue row pointing at a primary file becomes base64 data, either by reusing a small JPEG
 * primary or by encoding through a replaceable source with a letterboxed fallback. Coming in,
 * base64 data is checked against the key held by the saved scan entry, then written to the cache
 * and recorded. The tests tell three results apart: an error, a success holding nothing, and a
 * success holding a thumbnail. A scan entry is saved before the rows or downloads that refer to
 * it.
 */
#include "thumbnails/cloud_thumbnails.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cache_fixture.h"
#include "util/base64.h"
#include "util/optional_text.h"

namespace {

using cache_test::CacheFixture;
using cache_test::SCAN;

// Replaces the image encoder with a counting stub. Its output is plain text rather than a JPEG, so
// comparing bytes shows at once whether an answer came from the primary file or from the encoder.
class CloudFixture : public CacheFixture {
  protected:
    int imageio_calls = 0;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> imageio_args;

    void SetUp() override {
        CacheFixture::SetUp();
        sources.imageio = [this](const std::filesystem::path&, std::uint32_t size,
                                 std::uint8_t quality) {
            ++imageio_calls;
            imageio_args.emplace_back(size, quality);
            return util::Result<thumbnails::EncodedThumbnail>(
                thumbnails::EncodedThumbnail{"image/jpeg", "made by imageio", std::nullopt});
        };
    }

    // A saved entry whose ready row names a primary file holding `bytes`.
    catalogue::LocalThumbnailRecord primary(const std::string& relative_path,
                                            const std::string& bytes,
                                            const std::string& content_type) {
        auto entry = cache_test::entry_for(relative_path, "2024-03-01T10:00:00+00:00");
        // The same 1000 is given to the row below as its source size, so entry and row describe
        // the same state of the source file.
        entry.size_bytes = 1000;
        save_scan(SCAN, {entry});
        // The name depends on the byte count alone. Two primaries of equal length in one test
        // would share a file, so each test that makes several uses different lengths.
        auto file = scratch / ("primary-" + std::to_string(bytes.size()));
        fixtures::write_file(file, bytes);
        auto row = catalogue::upsert_thumbnail_record(
            data, SCAN, relative_path, file.string(), content_type, bytes.size(), 1000,
            util::owned_text(entry.modified_at()), std::nullopt);
        EXPECT_TRUE(row) << row.error();
        return *row;
    }

    std::string cloud_bytes(const catalogue::LocalThumbnailRecord& row) {
        auto answer = thumbnails::cloud_thumbnail_from_record(app_data(), row, sources);
        EXPECT_TRUE(answer) << answer.error();
        // An error has already been reported above. A success holding nothing is not reported
        // here: it becomes an empty string, and the caller's comparison fails instead.
        if (!answer || !*answer) return "";
        EXPECT_EQ((*answer)->content_type, "image/jpeg");
        EXPECT_FALSE((*answer)->orientation);
        auto bytes = util::base64_decode((*answer)->data_base64);
        // The reported size counts the decoded bytes, not the longer base64 text.
        EXPECT_EQ(bytes->size(), (*answer)->size_bytes);
        return *bytes;
    }
};

TEST_F(CloudFixture, SmallJpegPrimariesAreReusedUpToTheBoundary) {
    // The limit is 85 × 1024 = 87,040 bytes, inclusive. The bytes are no real JPEG, so equality
    // also shows that a reused primary is passed on without decoding, and the upper-case type
    // shows that letter case in the content type is ignored.
    const std::string exact(87'040, 'j');
    EXPECT_EQ(cloud_bytes(primary("a.jpg", exact, "IMAGE/JPEG")), exact);
    EXPECT_EQ(imageio_calls, 0);

    const std::string over(87'041, 'j');
    auto row = primary("b.jpg", over, "image/jpeg");
    EXPECT_EQ(cloud_bytes(row), "made by imageio");
    // One byte over the limit leads to exactly one encoder call, with size 420 and quality 64.
    EXPECT_EQ(imageio_args, (std::vector<std::pair<std::uint32_t, std::uint8_t>>{{420, 64}}));

    // Made once: the second request reads the cloud-size file.
    EXPECT_EQ(cloud_bytes(row), "made by imageio");
    EXPECT_EQ(imageio_calls, 1);

    // A small PNG is re-encoded all the same.
    EXPECT_EQ(cloud_bytes(primary("c.pdf", "tiny png", "image/png")), "made by imageio");
}

TEST_F(CloudFixture, GonePrimaryOrIneligibleRowHasNoCloudThumbnail) {
    auto row = primary("a.jpg", "small", "image/jpeg");
    ASSERT_EQ(cloud_bytes(row), "small");
    // The row still says ready after this. The earlier successful answer does not outlive the
    // primary, and the loss is a success holding nothing rather than an error.
    std::filesystem::remove(row.cache_path);
    auto gone = thumbnails::cloud_thumbnail_from_record(app_data(), row, sources);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(*gone);

    auto other_case = row;
    // Unlike the content type, the status is compared with its letter case.
    other_case.status = "Ready";
    EXPECT_FALSE(thumbnails::is_cloud_eligible(other_case));
    auto no_path = row;
    no_path.cache_path.clear();
    EXPECT_FALSE(thumbnails::is_cloud_eligible(no_path));
}

TEST_F(CloudFixture, FailingImageioFallsBackToALetterbox) {
    // With this source failing, the thumbnail has to be built by the fallback, which produces a
    // real image that can be measured below.
    sources.imageio = [](const std::filesystem::path&, std::uint32_t, std::uint8_t) {
        return util::Result<thumbnails::EncodedThumbnail>(util::fail("no ImageIO"));
    };
    // A white 100 × 50 picture, made as 0 × 1 + 255 in three bands. Fitted into 420 × 420 it is
    // enlarged by 4.2 to 420 × 210, leaving (420 - 210) / 2 = 105 rows of bar above and below.
    VipsImage* black = nullptr;
    ASSERT_EQ(vips_black(&black, 100, 50, "bands", 3, nullptr), 0);
    VipsImage* white = nullptr;
    ASSERT_EQ(vips_linear1(black, &white, 1.0, 255.0, "uchar", TRUE, nullptr), 0);
    g_object_unref(black);
    const std::string png = fixtures::save(white, ".png");
    const std::string jpeg = cloud_bytes(primary("a.pdf", png, "image/png"));
    auto size = fixtures::image_size(jpeg);
    EXPECT_EQ(size.width, 420);
    EXPECT_EQ(size.height, 420);

    // libvips reads from this memory without copying it, so the jpeg string must stay alive until
    // the image is released.
    VipsImage* image = vips_image_new_from_buffer(jpeg.data(), jpeg.size(), "", nullptr);
    ASSERT_NE(image, nullptr);
    struct Probe {
        int x, y;
        bool picture;
    };
    // The 420 × 210 picture spans rows 105 to 314.
    const Probe probes[] = {{210, 50, false},  {210, 100, false}, {210, 110, true},
                            {2, 210, true},    {417, 210, true},  {210, 309, true},
                            {210, 320, false}, {210, 400, false}};
    // The probes at columns 2 and 417 show that the picture reaches both sides. Those near rows
    // 105 and 314 keep about five rows away, because JPEG compression smears a hard edge.
    for (const auto& p : probes) {
        double* pixel = nullptr;
        int count = 0;
        ASSERT_EQ(vips_getpoint(image, &pixel, &count, p.x, p.y, nullptr), 0);
        for (int band = 0; band < 3; ++band) {
            if (p.picture) {
                EXPECT_GT(pixel[band], 240) << p.x << "," << p.y;
            } else {
                // The bars are nearly black, not pure black: each band may lie between 2 and 8,
                // which leaves room for JPEG rounding.
                EXPECT_NEAR(pixel[band], 5, 3) << p.x << "," << p.y;
            }
        }
        // vips_getpoint allocates the array anew on each call, so each round has to free its own.
        g_free(pixel);
    }
    g_object_unref(image);
}

TEST_F(CloudFixture, BatchAndUploadLookups) {
    auto row = primary("a.jpg", "small", "image/jpeg");
    auto none = thumbnails::get_cloud_thumbnails_blocking(app_data(), SCAN, {}, sources);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    // A path without a row is left out of the answer and does not fail the batch.
    auto items =
        thumbnails::get_cloud_thumbnails_blocking(app_data(), SCAN, {"a.jpg", "zz.jpg"}, sources);
    ASSERT_TRUE(items) << items.error();
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].relative_path, "a.jpg");

    // An entry without a row is made only on request and when the root exists.
    auto fresh = put("b.jpg", fixtures::jpeg(64, 48));
    save_scan(SCAN, {cache_test::entry_for("a.jpg", "2024-03-01T10:00:00+00:00"), fresh});
    // The row is written again after the second scan is saved. It names the same primary as
    // before, and 5 is the length of "small".
    ASSERT_TRUE(catalogue::upsert_thumbnail_record(data, SCAN, "a.jpg", row.cache_path,
                                                   "image/jpeg", 5, 1000, row.source_modified_at,
                                                   std::nullopt));
    auto a = cache_test::entry_for("a.jpg", {});
    // The root does not exist, so b is skipped without an error, while a is still answered from
    // its row. A repeated entry yields a repeated item.
    auto off = thumbnails::get_cloud_upload_thumbnails_blocking(
        app_data(), SCAN, (drive / "missing").string(), {a, fresh, a}, true, sources);
    ASSERT_TRUE(off) << off.error();
    EXPECT_EQ(off->size(), 2u);  // a twice, b not made
    auto on = thumbnails::get_cloud_upload_thumbnails_blocking(app_data(), SCAN, drive.string(),
                                                               {a, fresh}, true, sources);
    ASSERT_TRUE(on) << on.error();
    ASSERT_EQ(on->size(), 2u);
    // Items come back in the order of the entries asked for, with the newly made one in its place.
    EXPECT_EQ((*on)[1].relative_path, "b.jpg");
}

// Saves one entry that has a cloud key but no thumbnail row. Its catalogue content type is
// image/jpeg while receive() sends image/png, so the tests can see which of the two is stored.
class ReceivedFixture : public CacheFixture {
  protected:
    void SetUp() override {
        CacheFixture::SetUp();
        auto entry = cache_test::entry_for("pulled.jpg", "2024-03-01T10:00:00+00:00");
        entry.size_bytes = 5000;
        entry.set_thumbnail_r2_key("thumbs/Key-1");
        entry.set_thumbnail_content_type("image/jpeg");
        save_scan(SCAN, {entry});
    }

    util::Result<std::optional<thumbnails::ScanThumbnail>> receive(
        const std::string& data_base64, const std::string& key = "thumbs/Key-1",
        const std::string& path = "pulled.jpg") {
        return thumbnails::cache_cloud_thumbnail_blocking(app_data(), SCAN, path, key, "image/png",
                                                          data_base64);
    }
};

TEST_F(ReceivedFixture, StoresTheBytesAsReceivedAndRecordsThem) {
    // The data is deliberately no image: received bytes are stored without being decoded as one.
    const std::string bytes = "not an image at all";
    auto stored = receive(util::base64_encode(bytes));
    ASSERT_TRUE(stored) << stored.error();
    ASSERT_TRUE(*stored);
    EXPECT_EQ((*stored)->content_type, "image/png");
    EXPECT_EQ(*util::base64_decode((*stored)->data_base64), bytes);
    auto recorded = row("pulled.jpg");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->status, "ready");
    EXPECT_EQ(recorded->content_type, "image/png");
    // The source size comes from the saved entry, not from the length of the received data.
    EXPECT_EQ(recorded->source_size_bytes, 5000);
    EXPECT_EQ(fixtures::read_file(recorded->cache_path), bytes);

    // Key and data are valid here, but the path is not in the scan. That gives a success holding
    // nothing, not an error.
    auto unknown = receive(util::base64_encode(bytes), "thumbs/Key-1", "other.jpg");
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(*unknown);
}

TEST_F(ReceivedFixture, RefusesWrongKeysBadDataAndSizes) {
    struct Case {
        std::string data;
        std::string key;
        std::string message_start;
    };
    const std::string ok = util::base64_encode("abcd");
    // Keys must match exactly, so a different letter case or a trailing space is refused. The
    // base64 must be exact too: a trailing newline or six characters without padding fail to
    // decode.
    const Case cases[] = {
        {ok, "thumbs/key-1", "Cloud thumbnail key does not match the local catalogue entry."},
        {ok, "thumbs/Key-1 ", "Cloud thumbnail key does not match the local catalogue entry."},
        {"", "thumbs/Key-1", "Cloud thumbnail download was empty or too large."},
        {ok + "\n", "thumbs/Key-1", "Could not decode cloud thumbnail data: "},
        {"YWJjZA", "thumbs/Key-1", "Could not decode cloud thumbnail data: "},
        {util::base64_encode(std::string(2'097'153, 'x')), "thumbs/Key-1",
         "Cloud thumbnail download was empty or too large."},
    };
    for (const auto& c : cases) {
        auto answer = receive(c.data, c.key);
        ASSERT_FALSE(answer) << c.message_start;
        // rfind from position 0 tests for a prefix, which leaves the decoder's own wording after
        // the colon open.
        EXPECT_EQ(answer.error().rfind(c.message_start, 0), 0u) << answer.error();
    }
    // A refusal leaves neither a row nor a file behind.
    EXPECT_FALSE(row("pulled.jpg"));
    EXPECT_TRUE(cache_files().empty());

    // The limit is 2 × 1024 × 1024 = 2,097,152 bytes, inclusive. This size and the refused one, a
    // byte larger, both encode to 2,796,204 characters, so the length of the base64 text alone
    // cannot tell them apart.
    auto largest = receive(util::base64_encode(std::string(2'097'152, 'x')));
    ASSERT_TRUE(largest) << largest.error();
    EXPECT_EQ((*largest)->size_bytes, 2'097'152u);
}

}  // namespace
