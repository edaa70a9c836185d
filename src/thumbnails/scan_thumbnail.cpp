// The one JSON form of ScanThumbnail.
#include "thumbnails/scan_thumbnail.h"

#include "util/base64.h"
#include "util/json_text.h"

namespace thumbnails {

// The size is taken from the raw bytes, not from the text: 3000 image bytes become 4000 base64
// characters while the size stays 3000.
ScanThumbnail scan_thumbnail_from_encoded(const EncodedThumbnail& thumbnail) {
    return ScanThumbnail{thumbnail.content_type, util::base64_encode(thumbnail.bytes),
                         thumbnail.bytes.size(), thumbnail.orientation};
}

// Only appends to `out`, so a caller can place the object inside a larger JSON text it has already
// begun.
void write_json(std::string& out, const ScanThumbnail& value) {
    out += "{\"contentType\":";
    util::append_json_string(out, value.content_type);
    out += ",\"dataBase64\":";
    util::append_json_string(out, value.data_base64);
    out += ",\"sizeBytes\":";
    util::append_json_number(out, value.size_bytes);
    out += ",\"orientation\":";
    if (value.orientation) {
        util::append_json_number(out, *value.orientation);
    } else {
        out += "null";
    }
    out += '}';
}

// Lets callers pass a lookup's result on directly, found or not.
void write_json(std::string& out, const std::optional<ScanThumbnail>& value) {
    if (value) {
        write_json(out, *value);
    } else {
        out += "null";
    }
}

}  // namespace thumbnails
