// `ScanThumbnail`, the thumbnail record the interface receives, and its JSON writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "thumbnails/encoded_thumbnail.h"

namespace thumbnails {

struct ScanThumbnail {
    std::string content_type;
    std::string data_base64;
    std::uint64_t size_bytes = 0;  // of the image bytes, not of the source file
    std::optional<std::uint16_t> orientation;

    bool operator==(const ScanThumbnail&) const = default;
};

ScanThumbnail scan_thumbnail_from_encoded(const EncodedThumbnail& thumbnail);

// {"contentType","dataBase64","sizeBytes","orientation"} in this order; null orientation when
// absent.
void write_json(std::string& out, const ScanThumbnail& value);
// An absent thumbnail is written as null.
void write_json(std::string& out, const std::optional<ScanThumbnail>& value);

}  // namespace thumbnails
