// The catalogue's reply records, their JSON writers (keys in the fixed order, absent values as
// null), and the three row mappings every catalogue query feeds. The JSON-text columns are read
// leniently: a text of the wrong form gives an empty list or no value, never a failed row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/sqlite.h"
#include "scanner/scan_records.h"
#include "util/result.h"

namespace catalogue {

struct CatalogueScanSession {
    std::string id;
    std::string root_path;
    std::string scanned_at;
    std::string saved_at;
    std::uint64_t entries = 0;
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    std::vector<std::string> preview_entries;
    std::uint64_t skipped_entries = 0;
    std::uint64_t errors = 0;
    std::optional<std::uint64_t> total_bytes;
    std::optional<std::uint64_t> available_bytes;
    std::string sync_status;
    std::optional<std::string> cloud_drive_id;
    std::optional<std::string> cloud_scan_id;
    std::optional<std::string> cloud_synced_at;
    std::optional<std::string> metadata_updated_at;
    std::optional<std::string> nickname;
    std::optional<std::string> notes;
    std::vector<std::string> tags;
    std::optional<std::string> color;
    std::optional<std::string> client_name;
    std::optional<std::string> work_type;

    bool operator==(const CatalogueScanSession&) const = default;
};

struct CatalogueEntry {
    std::string file_name;
    std::string relative_path;
    std::optional<std::string> extension;
    std::uint64_t size_bytes = 0;
    std::optional<std::string> modified_at;
    bool is_directory = false;
    std::uint64_t child_count = 0;
    util::OptionalBox<scanner::PhotoExif> photo_exif;  // rare and large: kept off the entry
    std::optional<std::string> thumbnail_r2_key;
    std::optional<std::string> thumbnail_content_type;
    std::optional<std::uint64_t> thumbnail_size;

    bool operator==(const CatalogueEntry&) const = default;
};

struct CatalogueSearchMatch {
    CatalogueEntry entry;
    CatalogueScanSession session;
};

struct CatalogueDuplicateSummary {
    std::uint64_t duplicate_bytes = 0;
    std::uint64_t duplicate_file_count = 0;
    std::uint64_t duplicate_folder_count = 0;
    std::uint64_t duplicate_folder_group_count = 0;
    std::uint64_t duplicate_folder_wasted_bytes = 0;
    std::uint64_t duplicate_group_count = 0;
    std::uint64_t duplicate_wasted_bytes = 0;
};

struct CatalogueStorageCategory {
    std::uint64_t bytes = 0;
    std::string color_key;
    std::uint64_t file_count = 0;
    std::string key;
    std::string label;
    double percent = 0;
};

struct CatalogueScanSummary {
    CatalogueScanSession session;
    CatalogueDuplicateSummary duplicate_summary;
    std::uint64_t indexed_bytes = 0;
    std::vector<CatalogueStorageCategory> storage_breakdown;
};

// Writers append compact JSON; they cannot fail (invalid UTF-8 is written as U+FFFD).
void write_json(std::string& out, const CatalogueScanSession& value);
void write_json(std::string& out, const CatalogueEntry& value);
void write_json(std::string& out, const CatalogueSearchMatch& value);
void write_json(std::string& out, const CatalogueScanSummary& value);
void write_json(std::string& out, const CatalogueDuplicateSummary& value);
void write_json(std::string& out, const CatalogueStorageCategory& value);

// A JSON array of records, each written by its own writer (also finds scanner::write_json).
template <class T>
void write_json_array(std::string& out, const std::vector<T>& items) {
    out += '[';
    bool first = true;
    for (const T& item : items) {
        if (!first) out += ',';
        first = false;
        write_json(out, item);
    }
    out += ']';
}

void append_json_string(std::string& out, std::string_view text);

// The 23 session columns in record order; `session_columns("s")` prefixes each with "s.".
inline constexpr std::string_view SESSION_COLUMNS =
    "id, root_path, scanned_at, saved_at, entries, files, folders, preview_entries_json, "
    "skipped_entries, errors, total_bytes, available_bytes, sync_status, cloud_drive_id, "
    "cloud_scan_id, cloud_synced_at, metadata_updated_at, nickname, notes, tags_json, color, "
    "client_name, work_type";
std::string session_columns(std::string_view alias);

// The eleven CatalogueEntry columns over `entries e LEFT JOIN folder_stats f` (same scan id and
// relative path): a folder's size and child count come from its statistics row, 0 without one.
inline constexpr std::string_view CATALOGUE_ENTRY_COLUMNS =
    "e.file_name, e.relative_path, e.extension, "
    "CASE WHEN e.is_directory = 1 THEN COALESCE(f.total_size_bytes, 0) ELSE e.size_bytes END, "
    "e.modified_at, e.is_directory, e.photo_exif_json, "
    "CASE WHEN e.is_directory = 1 THEN COALESCE(f.child_count, 0) ELSE 0 END, "
    "e.thumbnail_r2_key, e.thumbnail_content_type, e.thumbnail_size";

// The ten `entries` columns that rebuild a ScanEntry.
inline constexpr std::string_view SCAN_ENTRY_COLUMNS =
    "file_name, relative_path, extension, size_bytes, modified_at, is_directory, "
    "photo_exif_json, thumbnail_r2_key, thumbnail_content_type, thumbnail_size";

// Appended to a read of entries by the scan id ?1: rows whose session is gone are a deleted
// scan's, left for its purge.
inline constexpr std::string_view SESSION_STILL_SAVED =
    " AND EXISTS (SELECT 1 FROM scan_sessions WHERE id = ?1)";

util::Result<CatalogueScanSession> row_to_session_at(const Statement& row, int first);
util::Result<CatalogueEntry> row_to_entry(const Statement& row);
util::Result<scanner::ScanEntry> row_to_scan_entry(const Statement& row);

// A JSON array of strings (white space around it allowed); anything else gives an empty list.
std::vector<std::string> text_list_from_json(std::string_view text);
// Compact JSON array of strings; fails with the JSON writer's text on invalid UTF-8.
util::Result<std::string> text_list_to_json(const std::vector<std::string>& items);
util::Result<std::string> text_list_to_json(const std::vector<std::string_view>& items);

// The strict PhotoExif text reader with every failure turned into no value.
std::optional<scanner::PhotoExif> photo_exif_from_json(const std::optional<std::string>& text);

}  // namespace catalogue
