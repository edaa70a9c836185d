// The compact JSON writers of the scan records: every key in field order, absent values as null.
// A reply list is sized up front from each entry's written size, so it never grows by doubling.
#include "scanner/scan_records.h"

#include "platform/machine.h"
#include "util/json_text.h"

namespace scanner {

namespace {

void put(std::string& out, const std::string& value) {
    util::append_json_string(out, value);
}

void put(std::string& out, std::string_view value) {
    util::append_json_string(out, value);
}

void put(std::string& out, std::optional<std::string_view> value) {
    if (value) {
        util::append_json_string(out, *value);
    } else {
        out += "null";
    }
}

// Named so that a PhotoExif text does not meet the number template below.
void put(std::string& out, const std::optional<std::string>& value) {
    put(out, std::optional<std::string_view>(value));
}

void put(std::string& out, std::uint64_t value) {
    util::append_json_number(out, value);
}

template <class T>
void put(std::string& out, const std::optional<T>& value) {
    if (value) {
        util::append_json_number(out, *value);
    } else {
        out += "null";
    }
}

void put(std::string& out, bool value) {
    out += value ? "true" : "false";
}

// Written size of an optional text or number without escapes: quotes or "null".
std::size_t text_size(std::optional<std::string_view> value) {
    return value ? value->size() + 2 : 4;
}

template <class T>
std::size_t number_size(const std::optional<T>& value) {
    return value ? 20 : 4;
}

// Keys and punctuation of a ScanEntry ({"fileName": ... "thumbnailSize": ...}) and of PhotoExif.
constexpr std::size_t ENTRY_KEYS_SIZE = 156;
constexpr std::size_t EXIF_KEYS_SIZE = 200;

// The written size of an entry when no text needs an escape (a text that does only makes the
// reply grow once more): keys and punctuation, texts, at most 20 digits per number.
std::size_t written_size_estimate(const ScanEntry& e) {
    std::size_t size = ENTRY_KEYS_SIZE + e.file_name().size() + 2 + e.relative_path().size() + 2 +
                       text_size(e.extension()) + 20 + text_size(e.modified_at()) + 5 +
                       text_size(e.thumbnail_r2_key()) + text_size(e.thumbnail_content_type()) +
                       number_size(e.thumbnail_size);
    if (const auto& x = e.photo_exif) {
        size += EXIF_KEYS_SIZE + text_size(x->captured_at) + number_size(x->width) +
                number_size(x->height) + text_size(x->camera_make) + text_size(x->camera_model) +
                text_size(x->lens_model) + text_size(x->aperture) + text_size(x->exposure_time) +
                text_size(x->exposure_bias) + text_size(x->focal_length) + text_size(x->iso) +
                number_size(x->orientation) + text_size(x->color_space);
    } else {
        size += 4;
    }
    return size;
}

}  // namespace

void write_json(std::string& out, const PhotoExif& v) {
    out += "{\"capturedAt\":";
    put(out, v.captured_at);
    out += ",\"width\":";
    put(out, v.width);
    out += ",\"height\":";
    put(out, v.height);
    out += ",\"cameraMake\":";
    put(out, v.camera_make);
    out += ",\"cameraModel\":";
    put(out, v.camera_model);
    out += ",\"lensModel\":";
    put(out, v.lens_model);
    out += ",\"aperture\":";
    put(out, v.aperture);
    out += ",\"exposureTime\":";
    put(out, v.exposure_time);
    out += ",\"exposureBias\":";
    put(out, v.exposure_bias);
    out += ",\"focalLength\":";
    put(out, v.focal_length);
    out += ",\"iso\":";
    put(out, v.iso);
    out += ",\"orientation\":";
    put(out, v.orientation);
    out += ",\"colorSpace\":";
    put(out, v.color_space);
    out += '}';
}

void write_json(std::string& out, const ScanEntry& v) {
    out += "{\"fileName\":";
    put(out, v.file_name());
    out += ",\"relativePath\":";
    put(out, v.relative_path());
    out += ",\"extension\":";
    put(out, v.extension());
    out += ",\"sizeBytes\":";
    put(out, v.size_bytes);
    out += ",\"modifiedAt\":";
    put(out, v.modified_at());
    out += ",\"isDirectory\":";
    put(out, v.is_directory);
    out += ",\"photoExif\":";
    if (v.photo_exif) {
        write_json(out, *v.photo_exif);
    } else {
        out += "null";
    }
    out += ",\"thumbnailR2Key\":";
    put(out, v.thumbnail_r2_key());
    out += ",\"thumbnailContentType\":";
    put(out, v.thumbnail_content_type());
    out += ",\"thumbnailSize\":";
    put(out, v.thumbnail_size);
    out += '}';
}

void write_json(std::string& out, const ScanError& v) {
    out += "{\"path\":";
    put(out, v.path);
    out += ",\"message\":";
    put(out, v.message);
    out += '}';
}

void write_json(std::string& out, const std::vector<ScanEntry>& entries) {
    // Sized up front: doubling a reply of hundreds of megabytes copies it and doubles the peak.
    std::size_t size = 2;
    for (const auto& entry : entries) size += written_size_estimate(entry) + 1;
    out.reserve(out.size() + size);
    platform::prefault_pages(out.data() + out.size(), size);
    out += '[';
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i != 0) out += ',';
        write_json(out, entries[i]);
    }
    out += ']';
}

namespace {

// Everything of a result after its entries.
void write_result_tail(std::string& out, const ScanResult& v) {
    out += ",\"errors\":[";
    for (std::size_t i = 0; i < v.errors.size(); ++i) {
        if (i != 0) out += ',';
        write_json(out, v.errors[i]);
    }
    out += "],\"rootPath\":";
    put(out, v.root_path);
    out += ",\"rootTotalBytes\":";
    put(out, v.root_total_bytes);
    out += ",\"rootAvailableBytes\":";
    put(out, v.root_available_bytes);
    out += ",\"scannedAt\":";
    put(out, v.scanned_at);
    out += ",\"skippedEntries\":";
    put(out, v.skipped_entries);
    out += '}';
}

}  // namespace

void write_json(std::string& out, const ScanResult& v) {
    out += "{\"entries\":";
    write_json(out, v.entries);
    write_result_tail(out, v);
}

void write_json_in_pieces(const ScanResult& v, std::size_t piece,
                          const std::function<bool(std::string& out)>& flush) {
    std::string out;
    out.reserve(piece + piece / 8);
    out += "{\"entries\":[";
    for (std::size_t i = 0; i < v.entries.size(); ++i) {
        if (i != 0) out += ',';
        write_json(out, v.entries[i]);
        if (out.size() >= piece && !flush(out)) return;
    }
    out += ']';
    write_result_tail(out, v);
    flush(out);
}

void write_json(std::string& out, const ScanProgress& v) {
    out += "{\"scanId\":";
    put(out, v.scan_id);
    out += ",\"entriesScanned\":";
    put(out, v.entries_scanned);
    out += ",\"bytesScanned\":";
    put(out, v.bytes_scanned);
    out += ",\"files\":";
    put(out, v.files);
    out += ",\"folders\":";
    put(out, v.folders);
    out += ",\"skippedEntries\":";
    put(out, v.skipped_entries);
    out += ",\"currentPath\":";
    put(out, v.current_path);
    out += '}';
}

}  // namespace scanner
