// The image makers every thumbnail path shares: the image service's thumbnail as JPEG, the
// general encoder (box fit, area averaging, enlarging small images), the 180-pixel display encoder
// and the content-type sniffer for image bytes from outside.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/image_io.h"
#include "thumbnails/encoded_thumbnail.h"
#include "util/result.h"

namespace thumbnails {

inline constexpr std::uint32_t DISPLAY_THUMBNAIL_SIZE = 180;
inline constexpr std::uint8_t DISPLAY_THUMBNAIL_QUALITY = 68;
inline constexpr std::string_view ENCODE_FAILED = "Could not encode thumbnail: ";
inline constexpr std::string_view DISPLAY_ENCODE_FAILED = "Could not encode display thumbnail: ";

struct BoxSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const BoxSize&) const = default;
};

// The size of `width` × `height` fitted into a `box` × `box` square, aspect kept, halves
// rounded away from zero, each side at least 1. Small images grow to the box.
BoxSize fit_in_box(std::uint32_t width, std::uint32_t height, std::uint32_t box);

util::Result<EncodedThumbnail> imageio_thumbnail_for_path_with_quality(
    const std::filesystem::path& path, std::uint32_t max_pixel_size, std::uint8_t quality);

util::Result<EncodedThumbnail> encode_thumbnail_image_with_quality(platform::DecodedImage image,
                                                                   std::uint32_t max_pixel_size,
                                                                   std::uint8_t quality);

util::Result<EncodedThumbnail> encode_display_thumbnail(platform::DecodedImage image);

// "image/jpeg", "image/png", "image/gif" or "image/webp" from the first bytes; "image/png"
// when nothing matches.
std::string image_content_type_for_bytes(std::string_view bytes);

}  // namespace thumbnails
