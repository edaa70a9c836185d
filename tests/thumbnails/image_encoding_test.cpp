/*
 * Checks the sizing arithmetic, the content type sniffing and the two ways to a thumbnail. One way
 * takes an image already decoded in memory and scales it to fill the box, enlarging small ones.
 * The other reads a file by path, applies its orientation and leaves small images at their size.
 * Results are decoded again with libvips, so the tests judge the written bytes and not just the
 * returned fields.
 */
#include "thumbnails/image_encoding.h"

#include <gtest/gtest.h>

#include "thumbnails/image_fixtures.h"

namespace thumbnails {
namespace {

// The longer side becomes the box size and the other is scaled by the same factor, rounded and
// kept at 1 or more. For 1000 × 333 in 640 the factor is 0.64, so 333 gives 213.12 and then 213.
TEST(FitInBox, KeepsAspectAndGrowsSmallImages) {
    struct Case {
        std::uint32_t width, height, box;
        BoxSize expected;
    };
    const Case cases[] = {
        {4000, 3000, 640, {640, 480}},
        {100, 50, 640, {640, 320}},
        {1, 5000, 640, {1, 640}},
        {300, 200, 180, {180, 120}},
        {640, 640, 640, {640, 640}},
        {3, 5000, 640, {1, 640}},
        {1000, 333, 640, {640, 213}},
        {5, 2, 3, {3, 1}},  // 1.2 rounds to 1
        {2, 5, 3, {1, 3}},
        {7, 2, 4, {4, 1}},  // 1.142… rounds to 1
        {4, 3, 2, {2, 2}},  // 1.5 rounds away from zero
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit_in_box(c.width, c.height, c.box), c.expected)
            << c.width << "x" << c.height << " in " << c.box;
    }
}

// Anything not recognised answers image/png, including empty input and signatures cut short, so
// that answer alone does not prove the bytes are a PNG.
TEST(ImageContentType, SniffsTheFirstBytes) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"", "image/png"},
        {"\xFF\xD8", "image/png"},
        {"\xFF\xD8\xFF", "image/jpeg"},
        {std::string("\x89PNG\r\n\x1A\n", 8), "image/png"},
        {"GIF89a", "image/gif"},
        {"GIF87a....", "image/gif"},
        {"GIF8", "image/png"},
        {"RIFF\x10\0\0\0WEBP", "image/png"},  // cut by the NUL: fewer than 12 bytes
        {std::string("RIFF\x10\0\0\0WEBP", 12), "image/webp"},
        {std::string("RIFF\x10\0\0\0WAVE", 12), "image/png"},
        {"%PDF-1.4", "image/png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(image_content_type_for_bytes(c.bytes), c.expected) << c.bytes;
    }
}

// Builds the input straight from pixels, so these tests involve no file and no source orientation.
platform::DecodedImage decoded(int width, int height, int bands = 3) {
    return platform::DecodedImage(fixtures::gradient(width, height, bands));
}

TEST(EncodeThumbnailImage, FitsTheBoxAndWritesJpegWithoutOrientation) {
    struct Case {
        int width, height;
        std::uint32_t box;
        int expected_width, expected_height;
    };
    // The narrow cases check that a side scaled below one pixel still yields an image: 999 × 1 in
    // 100 gives a height of 0.1, raised to 1.
    const Case cases[] = {{4000, 3000, 640, 640, 480},
                          {100, 50, 640, 640, 320},
                          {1, 5000, 640, 1, 640},
                          {999, 1, 100, 100, 1}};
    for (const Case& c : cases) {
        auto encoded = encode_thumbnail_image_with_quality(decoded(c.width, c.height), c.box, 78);
        ASSERT_TRUE(encoded) << encoded.error();
        EXPECT_EQ(encoded->content_type, "image/jpeg");
        EXPECT_FALSE(encoded->orientation);
        auto size = fixtures::image_size(encoded->bytes);
        EXPECT_EQ(size.width, c.expected_width) << c.width << "x" << c.height;
        EXPECT_EQ(size.height, c.expected_height) << c.width << "x" << c.height;
        EXPECT_FALSE(fixtures::jpeg_has_metadata(encoded->bytes));
    }
}

TEST(EncodeThumbnailImage, DropsAlphaWithoutBlending) {
    // Left half transparent: its colour channels must survive, not turn black.
    auto encoded = encode_thumbnail_image_with_quality(decoded(64, 64, 4), 64, 95);
    ASSERT_TRUE(encoded) << encoded.error();
    VipsImage* image =
        vips_image_new_from_buffer(encoded->bytes.data(), encoded->bytes.size(), "", nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(vips_image_get_bands(image), 3);
    double* pixel = nullptr;
    int count = 0;
    // Column 8 lies in the transparent half. vips_getpoint allocates the array of band values,
    // which the test frees afterwards.
    ASSERT_EQ(vips_getpoint(image, &pixel, &count, 8, 60, nullptr), 0);
    // Green holds y·255/64 ≈ 239 at row 60, whatever the alpha was.
    EXPECT_GT(pixel[1], 200);
    g_free(pixel);
    g_object_unref(image);
}

TEST(EncodeDisplayThumbnail, Is180PixelsAtMost) {
    // The factor is 180 / 300 = 0.6, so the height of 200 becomes 120.
    auto encoded = encode_display_thumbnail(decoded(300, 200));
    ASSERT_TRUE(encoded) << encoded.error();
    auto size = fixtures::image_size(encoded->bytes);
    EXPECT_EQ(size.width, 180);
    EXPECT_EQ(size.height, 120);
}

TEST(ImageioThumbnail, AppliesOrientationOnceAndStripsMetadata) {
    testing_support::TempFolder folder;
    // The file name carries the orientation, which gives each of the eight values its own file.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        auto path = folder / ("o" + std::to_string(orientation) + ".jpg");
        fixtures::write_file(path, fixtures::jpeg_with_orientation(96, 64, orientation));
        auto thumbnail = imageio_thumbnail_for_path_with_quality(path, 48, 78);
        ASSERT_TRUE(thumbnail) << thumbnail.error();
        EXPECT_FALSE(thumbnail->orientation);
        EXPECT_FALSE(fixtures::jpeg_has_metadata(thumbnail->bytes)) << orientation;
        auto size = fixtures::image_size(thumbnail->bytes);
        // Values 5 to 8 swap the axes, so 96 × 64 is shown as 64 × 96 and fits the box of 48 as 32
        // × 48. Values 1 to 4 keep the sides and give 48 × 32.
        bool turned = orientation >= 5;
        EXPECT_EQ(size.width, turned ? 32 : 48) << orientation;
        EXPECT_EQ(size.height, turned ? 48 : 32) << orientation;
    }
}

// Unlike the encoder for decoded images, which would fill the box with 640 × 480, the path version
// keeps 40 × 30.
TEST(ImageioThumbnail, NeverEnlarges) {
    testing_support::TempFolder folder;
    fixtures::write_file(folder / "small.png", fixtures::save(fixtures::gradient(40, 30), ".png"));
    auto thumbnail = imageio_thumbnail_for_path_with_quality(folder / "small.png", 640, 78);
    ASSERT_TRUE(thumbnail) << thumbnail.error();
    auto size = fixtures::image_size(thumbnail->bytes);
    EXPECT_EQ(size.width, 40);
    EXPECT_EQ(size.height, 30);
}

}  // namespace
}  // namespace thumbnails
