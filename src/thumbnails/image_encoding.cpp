// Box fit and JPEG encoding over the libvips stand-in. The general encoder keeps the pixels as
// decoded (no EXIF rotation); the image service's thumbnail has already rotated them. Neither
// result carries an orientation.
#include "thumbnails/image_encoding.h"

#include <algorithm>
#include <cmath>

namespace thumbnails {

// Turns images into thumbnail JPEGs and names the type of image bytes. Both encoders for decoded
// images compute their size in fit_in_box, resize, and finish in encode_resized; the image
// service's route gets a finished JPEG and only wraps it.
BoxSize fit_in_box(std::uint32_t width, std::uint32_t height, std::uint32_t box) {
    // Leaves before the divisions below, which a zero side would break.
    if (width == 0 || height == 0) return {1, 1};
    // The smaller ratio lets both sides fit: 4000×3000 in a box of 180 gives min(0.045, 0.06),
    // hence 180×135.
    double ratio = std::min(static_cast<double>(box) / width, static_cast<double>(box) / height);
    auto side = [ratio](std::uint32_t length) {
        double scaled = std::round(static_cast<double>(length) * ratio);
        // A very long image would otherwise lose a side: 10000×20 in 180 scales the height to
        // 0.36, which rounds to 0 and is raised to 1.
        return static_cast<std::uint32_t>(std::max(scaled, 1.0));
    };
    return {side(width), side(height)};
}

util::Result<EncodedThumbnail> imageio_thumbnail_for_path_with_quality(
    const std::filesystem::path& path, std::uint32_t max_pixel_size, std::uint8_t quality) {
    auto jpeg = platform::imageio_jpeg_thumbnail(path, max_pixel_size, quality);
    if (!jpeg) return std::move(jpeg).take_error();
    return EncodedThumbnail{std::string(JPEG_CONTENT_TYPE), std::move(*jpeg), std::nullopt};
}

namespace {

// Takes the resize Result unopened, so a failed resize and a failed encoding get the same prefix.
util::Result<EncodedThumbnail> encode_resized(util::Result<platform::DecodedImage> resized,
                                              std::uint8_t quality, std::string_view prefix) {
    if (!resized) return util::fail(std::string(prefix) + resized.error());
    auto jpeg = platform::encode_jpeg(*resized, quality);
    if (!jpeg) return util::fail(std::string(prefix) + jpeg.error());
    return EncodedThumbnail{std::string(JPEG_CONTENT_TYPE), std::move(*jpeg), std::nullopt};
}

}  // namespace

util::Result<EncodedThumbnail> encode_thumbnail_image_with_quality(platform::DecodedImage image,
                                                                   std::uint32_t max_pixel_size,
                                                                   std::uint8_t quality) {
    BoxSize size = fit_in_box(image.width(), image.height(), max_pixel_size);
    return encode_resized(platform::resize_area_average(image, size.width, size.height), quality,
                          ENCODE_FAILED);
}

util::Result<EncodedThumbnail> encode_display_thumbnail(platform::DecodedImage image) {
    BoxSize size = fit_in_box(image.width(), image.height(), DISPLAY_THUMBNAIL_SIZE);
    return encode_resized(platform::resize_linear(image, size.width, size.height),
                          DISPLAY_THUMBNAIL_QUALITY, DISPLAY_ENCODE_FAILED);
}

std::string image_content_type_for_bytes(std::string_view bytes) {
    auto starts = [bytes](std::string_view prefix) { return bytes.starts_with(prefix); };
    // Too short for any signature below.
    if (bytes.size() < 3) return "image/png";
    if (starts("\xFF\xD8\xFF")) return "image/jpeg";
    if (bytes.size() >= 8 && starts("\x89PNG\r\n\x1A\n")) return "image/png";
    if (bytes.size() < 6) return "image/png";
    if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
    // RIFF is a container that other formats such as WAV share, so the form name at bytes 8 to 11
    // must match too; bytes 4 to 7 hold a length and are skipped.
    if (bytes.size() >= 12 && starts("RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
    return "image/png";
}

}  // namespace thumbnails
