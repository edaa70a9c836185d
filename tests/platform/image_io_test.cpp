/*
 * Checks format detection, decoding, JPEG encoding and file thumbnails on small images built in
 * memory. Valid images come from the fixtures, while oversized ones are made by patching the
 * dimensions in a tiny file's header, so that the pixel limit is met without large data. The error
 * texts are compared exactly, so changing one of those constants' roles shows up here.
 */
#include "platform/image_io.h"

#include <gtest/gtest.h>

#include "thumbnails/image_fixtures.h"

namespace platform {
namespace {

// A real JPEG whose frame header is changed to declare `width` × `height`.
std::string jpeg_declaring(std::uint16_t width, std::uint16_t height) {
    std::string bytes = fixtures::jpeg(8, 8);
    // m is the second byte of the marker that opens a baseline JPEG's frame header. Two bytes of
    // length and one of precision follow, so the height starts at m + 4 and the width at m + 6,
    // high byte first: 20000 is 0x4E20, stored as 4E 20.
    std::size_t m = bytes.find("\xFF\xC0") + 1;
    bytes[m + 4] = static_cast<char>(height >> 8);
    bytes[m + 5] = static_cast<char>(height & 0xFF);
    bytes[m + 6] = static_cast<char>(width >> 8);
    bytes[m + 7] = static_cast<char>(width & 0xFF);
    return bytes;
}

TEST(DetectImageFormat, ReadsTheContentNotTheName) {
    struct Case {
        std::string bytes;
        std::string loader_prefix;  // empty: not an image to the decoder
    };
    // BMP answers with the short name "bmp", while the others answer with the name of a libvips
    // loader. For GIF just the common start of those names is required, so the test does not
    // depend on which loader handles it.
    const Case cases[] = {
        {fixtures::jpeg(8, 8), "VipsForeignLoadJpeg"},
        {fixtures::save(fixtures::gradient(8, 8), ".png"), "VipsForeignLoadPng"},
        {fixtures::save(fixtures::gradient(8, 8), ".webp"), "VipsForeignLoadWebp"},
        {fixtures::save(fixtures::gradient(8, 8), ".tif"), "VipsForeignLoadTiff"},
        {fixtures::save(fixtures::gradient(8, 8), ".gif"), "VipsForeignLoad"},
        {fixtures::bmp(8, 8), "bmp"},
        {"%PDF-1.4\n", ""},
        {"plain text", ""},
    };
    for (const Case& c : cases) {
        auto format = detect_image_format(c.bytes);
        if (c.loader_prefix.empty()) {
            ASSERT_FALSE(format);
            EXPECT_EQ(format.error(), UNKNOWN_IMAGE_FORMAT);
        } else {
            ASSERT_TRUE(format) << c.loader_prefix;
            // Loader names go on after the format, for instance with "Buffer", so only the start
            // is compared.
            EXPECT_TRUE(format->starts_with(c.loader_prefix)) << *format;
        }
    }
}

TEST(DecodeImageBytes, ReadsEveryFormatOfTheDecoder) {
    // The sides differ, so a mix-up of width and height would fail the checks below.
    const std::string images[] = {
        fixtures::jpeg(12, 7),
        fixtures::save(fixtures::gradient(12, 7, 4), ".png"),
        fixtures::save(fixtures::gradient(12, 7), ".webp"),
        fixtures::save(fixtures::gradient(12, 7), ".gif"),
        fixtures::save(fixtures::gradient(12, 7), ".tif"),
        fixtures::bmp(12, 7),
    };
    for (const std::string& bytes : images) {
        auto image = decode_image_bytes(bytes);
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->width(), 12u);
        EXPECT_EQ(image->height(), 7u);
        auto jpeg = encode_jpeg(*image, 80);
        ASSERT_TRUE(jpeg) << jpeg.error();
        EXPECT_TRUE(jpeg->starts_with("\xFF\xD8\xFF"));
    }
}

TEST(DecodeImageBytes, SixteenBitTiffBecomesEightBitJpeg) {
    VipsImage* eight = fixtures::gradient(16, 16);
    VipsImage* sixteen = nullptr;
    vips_colourspace(eight, &sixteen, VIPS_INTERPRETATION_RGB16, nullptr);
    // The converted image holds its own reference to its input, so the test can drop this one
    // before sixteen is used.
    g_object_unref(eight);
    auto image = decode_image_bytes(fixtures::save(sixteen, ".tif"));
    ASSERT_TRUE(image) << image.error();
    auto jpeg = encode_jpeg(*image, 80);
    ASSERT_TRUE(jpeg) << jpeg.error();
    EXPECT_EQ(fixtures::image_size(*jpeg).width, 16);
}

TEST(DecodeImageBytes, RefusesImagesThatDeclareTooManyPixels) {
    // 20000 × 10001 = 200,020,000 pixels declared by a few dozen bytes.
    auto image = decode_image_bytes(jpeg_declaring(20000, 10001));
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), IMAGE_TOO_LARGE);

    // BMP stores its numbers low byte first, with the width at offset 18 and the height at 22, so
    // 20000 is written as 20 4E.
    std::string big_bmp = fixtures::bmp(2, 2);
    big_bmp[18] = '\x20';  // width 0x4E20 = 20000
    big_bmp[19] = '\x4E';
    big_bmp[22] = '\x11';  // height 0x2711 = 10001
    big_bmp[23] = '\x27';
    auto bmp = decode_image_bytes(big_bmp);
    ASSERT_FALSE(bmp);
    EXPECT_EQ(bmp.error(), IMAGE_TOO_LARGE);
}

TEST(ImageioJpegThumbnail, AnswersItsFixedSentences) {
    testing_support::TempFolder folder;
    fixtures::write_file(folder / "text.jpg", "not an image at all");
    fixtures::write_file(folder / "huge.jpg", jpeg_declaring(20000, 10001));
    fixtures::write_file(folder / "picture.bmp", fixtures::bmp(64, 32));
    struct Case {
        std::filesystem::path path;
        std::string expected;
    };
    // An empty path has its own sentence. A missing file and one that is no image share the
    // second. The oversized JPEG gets past opening and fails when the thumbnail is made.
    const Case cases[] = {
        {"", std::string(IMAGEIO_URL_FAILED)},
        {folder / "missing.jpg", std::string(IMAGEIO_OPEN_FAILED)},
        {folder / "text.jpg", std::string(IMAGEIO_OPEN_FAILED)},
        {folder / "huge.jpg", std::string(IMAGEIO_THUMBNAIL_FAILED)},
    };
    for (const Case& c : cases) {
        auto jpeg = imageio_jpeg_thumbnail(c.path, 32, 78);
        ASSERT_FALSE(jpeg) << c.path;
        EXPECT_EQ(jpeg.error(), c.expected);
    }
    // The longer side is brought to 32 and the ratio kept, so 64 × 32 becomes 32 × 16.
    auto bmp = imageio_jpeg_thumbnail(folder / "picture.bmp", 32, 78);
    ASSERT_TRUE(bmp) << bmp.error();
    EXPECT_EQ(fixtures::image_size(*bmp).width, 32);
    EXPECT_EQ(fixtures::image_size(*bmp).height, 16);
}

TEST(ImageioJpegThumbnail, FileNameIsNeverReadAsOptions) {
    testing_support::TempFolder folder;
    // libvips reads a bracketed end of a file name as loader options. If that happened here,
    // shrink=8 would turn 64 pixels into 8, so a width of 64 shows that the name was taken
    // literally.
    auto path = folder / "photo.jpg[shrink=8]";
    fixtures::write_file(path, fixtures::jpeg(64, 64));
    auto jpeg = imageio_jpeg_thumbnail(path, 64, 78);
    ASSERT_TRUE(jpeg) << jpeg.error();
    EXPECT_EQ(fixtures::image_size(*jpeg).width, 64);
}

}  // namespace
}  // namespace platform
