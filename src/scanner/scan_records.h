// The five scan records and their one JSON form (writers and readers). The walk fills them,
// the catalogue stores them, and the interface receives and sends them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/optional_box.h"
#include "util/packed_texts.h"

namespace scanner {

struct PhotoExif {
    std::optional<std::string> captured_at;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::string> camera_make;
    std::optional<std::string> camera_model;
    std::optional<std::string> lens_model;
    std::optional<std::string> aperture;
    std::optional<std::string> exposure_time;
    std::optional<std::string> exposure_bias;
    std::optional<std::string> focal_length;
    std::optional<std::string> iso;
    std::optional<std::uint16_t> orientation;
    std::optional<std::string> color_space;

    bool operator==(const PhotoExif&) const = default;
};

// One item of a scan. A scan holds millions, so its texts live together in one block and are
// read and set through the functions below; the required two read as "" until set.
struct ScanEntry {
    std::string_view file_name() const { return texts_.text(FILE_NAME); }
    std::string_view relative_path() const { return texts_.text(RELATIVE_PATH); }
    std::optional<std::string_view> extension() const { return texts_.get(EXTENSION); }
    std::optional<std::string_view> modified_at() const { return texts_.get(MODIFIED_AT); }
    std::optional<std::string_view> thumbnail_r2_key() const { return texts_.get(R2_KEY); }
    std::optional<std::string_view> thumbnail_content_type() const {
        return texts_.get(CONTENT_TYPE);
    }

    void set_file_name(std::string_view value) { texts_.set(FILE_NAME, required(value)); }
    void set_relative_path(std::string_view value) { texts_.set(RELATIVE_PATH, required(value)); }
    void set_extension(std::optional<std::string_view> value) { texts_.set(EXTENSION, value); }
    void set_modified_at(std::optional<std::string_view> value) { texts_.set(MODIFIED_AT, value); }
    void set_thumbnail_r2_key(std::optional<std::string_view> value) { texts_.set(R2_KEY, value); }
    void set_thumbnail_content_type(std::optional<std::string_view> value) {
        texts_.set(CONTENT_TYPE, value);
    }

    // Every text at once, in one allocation.
    struct Texts {
        std::string_view file_name;
        std::string_view relative_path;
        std::optional<std::string_view> extension;
        std::optional<std::string_view> modified_at;
        std::optional<std::string_view> thumbnail_r2_key;
        std::optional<std::string_view> thumbnail_content_type;
    };
    void set_texts(const Texts& t) {
        texts_.assign({required(t.file_name), required(t.relative_path), t.extension, t.modified_at,
                       t.thumbnail_r2_key, t.thumbnail_content_type});
    }

    std::uint64_t size_bytes = 0;
    bool is_directory = false;
    util::OptionalBox<PhotoExif> photo_exif;  // rare and large: kept off the entry
    std::optional<std::uint64_t> thumbnail_size;

    bool operator==(const ScanEntry&) const = default;

  private:
    enum : std::size_t { FILE_NAME, RELATIVE_PATH, EXTENSION, MODIFIED_AT, R2_KEY, CONTENT_TYPE };
    // An empty required text is stored as none, so it compares equal to one never set.
    static std::optional<std::string_view> required(std::string_view value) {
        if (value.empty()) return std::nullopt;
        return value;
    }

    util::PackedTexts<6> texts_;
};

struct ScanError {
    std::optional<std::string> path;
    std::string message;

    bool operator==(const ScanError&) const = default;
};

struct ScanResult {
    std::vector<ScanEntry> entries;
    std::vector<ScanError> errors;
    std::string root_path;
    std::optional<std::uint64_t> root_total_bytes;
    std::optional<std::uint64_t> root_available_bytes;
    std::string scanned_at;
    std::uint64_t skipped_entries = 0;

    bool operator==(const ScanResult&) const = default;
};

struct ScanProgress {
    std::string scan_id;
    std::uint64_t entries_scanned = 0;
    std::uint64_t bytes_scanned = 0;
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    std::uint64_t skipped_entries = 0;
    std::optional<std::string> current_path;

    bool operator==(const ScanProgress&) const = default;
};

}  // namespace scanner

// JSON writers and readers of the records: src/scanner/scan_records_write.cpp, the tree readers in
// scan_records_tree.cpp and the streaming reader in scan_records_stream.cpp.
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace scanner {

// Writers append compact JSON (all keys, in field order, absent values as null). Texts are
// written with invalid UTF-8 replaced, so writing never fails.
void write_json(std::string& out, const PhotoExif& value);
void write_json(std::string& out, const ScanEntry& value);
void write_json(std::string& out, const ScanError& value);
void write_json(std::string& out, const ScanResult& value);
void write_json(std::string& out, const ScanProgress& value);
// The text of write_json of a result, handed to `flush` each time `out` holds `piece` bytes or
// more, and at its end; `flush` takes the text out of `out` and answers false to stop.
void write_json_in_pieces(const ScanResult& value, std::size_t piece,
                          const std::function<bool(std::string& out)>& flush);
// A reply list written straight from the records (list_catalogue_scan_entries).
void write_json(std::string& out, const std::vector<ScanEntry>& entries);

// Readers of one parsed JSON value, in the object or the array form. Keys are met in the
// parsed object's ascending byte order: the first wrong one is reported, a missing required key
// only when every present key was accepted.
util::Result<PhotoExif> read_photo_exif(const nlohmann::json& value);
util::Result<ScanEntry> read_scan_entry(const nlohmann::json& value);
util::Result<ScanError> read_scan_error(const nlohmann::json& value);
util::Result<ScanResult> read_scan_result(const nlohmann::json& value);
util::Result<std::vector<ScanEntry>> read_scan_entries(const nlohmann::json& value);

// Strict text reader of PhotoExif: repeated keys and trailing characters are refused.
util::Result<PhotoExif> read_photo_exif_text(std::string_view text);

// Streaming readers of the argument `key` of a command's whole argument text (one JSON object of
// every argument), without a DOM of the value. Results and messages equal those of the readers
// above on the parsed argument object: a repeated key counts with its later value, at every
// level. No value (nullopt) when the text has no such key or is not an object. `other_args`,
// when given, receives in the same pass the argument object without `key`, as nlohmann would
// parse it (a discarded value for text that is not JSON).
util::Result<std::optional<ScanResult>> read_scan_result_argument(
    std::string_view args_text, std::string_view key, nlohmann::json* other_args = nullptr);
util::Result<std::optional<std::vector<ScanEntry>>> read_scan_entries_argument(
    std::string_view args_text, std::string_view key, nlohmann::json* other_args = nullptr);

// The next piece of a text that arrives in pieces, into `piece`; false at its end.
using TextPieces = std::function<bool(std::string& piece)>;
// The same reader over a text read piece by piece as it arrives, of about `expected_size` bytes.
util::Result<std::optional<ScanResult>> read_scan_result_argument(
    const TextPieces& pieces, std::size_t expected_size, std::string_view key,
    nlohmann::json* other_args = nullptr);
util::Result<std::optional<std::vector<ScanEntry>>> read_scan_entries_argument(
    const TextPieces& pieces, std::size_t expected_size, std::string_view key,
    nlohmann::json* other_args = nullptr);

}  // namespace scanner
