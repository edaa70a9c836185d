// The result of every thumbnail maker: the image bytes, their content type and, only for a
// JPEG preview taken as stored from a RAW file, the orientation the viewer must apply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace thumbnails {

inline constexpr std::string_view JPEG_CONTENT_TYPE = "image/jpeg";

struct EncodedThumbnail {
    std::string content_type;
    std::string bytes;
    std::optional<std::uint16_t> orientation;

    bool operator==(const EncodedThumbnail&) const = default;
};

}  // namespace thumbnails
