// Catalogue records: JSON writers in the fixed key order and the row mappings. Row mappings use
// the strict reads of Row, so a wrong storage class fails the whole read; only the three
// JSON-text columns are forgiving.
#include "catalogue/records.h"

#include <nlohmann/json.hpp>

namespace catalogue {

namespace {

// The key is written without escaping, so it has to be plain ASCII with no quote or backslash, as
// the literals passed in this file are.
void append_key(std::string& out, const char* key) {
    out += '"';
    out += key;
    out += "\":";
}

void append_u64(std::string& out, std::uint64_t value) {
    out += std::to_string(value);
}

// None is written as null and the key is still present, so an object has the same keys whatever
// its values are.
void append_optional(std::string& out, const std::optional<std::string>& value) {
    if (value) {
        append_json_string(out, *value);
    } else {
        out += "null";
    }
}

void append_optional(std::string& out, const std::optional<std::uint64_t>& value) {
    if (value) {
        append_u64(out, *value);
    } else {
        out += "null";
    }
}

void append_text_list(std::string& out, const std::vector<std::string>& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The comma goes before each item but the first, so an empty list comes out as [] and no
        // comma trails.
        if (i != 0) out += ',';
        append_json_string(out, items[i]);
    }
    out += ']';
}

// One body for both overloads of text_list_to_json; std::string(item) takes a string and a view
// alike. The strict dump() throws on text that is not valid UTF-8, and that becomes a failure
// here, so such a list is refused and not altered, unlike in append_json_string.
template <class List>
util::Result<std::string> encode_text_list(const List& items) {
    try {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& item : items) array.push_back(std::string(item));
        return array.dump();
    } catch (const nlohmann::json::exception& error) {
        return util::fail(json_error(error.what()));
    }
}

// The form the catalogue itself writes for ASCII texts, ["a","b"] with no blanks or escapes,
// read without a JSON value per call; none for any other text, which the full parser decides.
std::optional<std::vector<std::string>> plain_text_list(std::string_view text) {
    // Four characters is the shortest list with an item, [""]. The test also guarantees that
    // text[1] exists and that the last character is the closing bracket, on which the loop below
    // relies.
    if (text.size() < 4 || text.front() != '[' || text.back() != ']') return std::nullopt;
    std::vector<std::string> items;
    std::size_t at = 1;
    // Each round reads one quoted item and starts with at on its opening quote. For ["a","b"],
    // nine characters, the first round takes "a" and finds the comma at 4; the second takes "b"
    // and reaches the bracket at 8, which is size - 1, and returns.
    for (;;) {
        if (text[at] != '"') return std::nullopt;
        const std::size_t begin = ++at;
        while (at < text.size() && text[at] != '"') {
            const auto c = static_cast<unsigned char>(text[at]);
            // A backslash would need decoding, a byte from 0x80 up needs a UTF-8 check, and a bare
            // control character is not allowed in a JSON string. All three are left to the full
            // parser.
            if (c < 0x20 || c >= 0x80 || c == '\\') return std::nullopt;
            ++at;
        }
        // Reached when the closing quote is missing: for ["a] the inner loop runs to the end, at
        // is 4 and so is the size. It also keeps the reads after the next step in range.
        if (at + 1 >= text.size()) return std::nullopt;
        items.emplace_back(text.substr(begin, at - begin));
        ++at;
        if (at == text.size() - 1) return items;
        if (text[at] != ',') return std::nullopt;
        // After a comma the next round insists on a quote, so ["a",] ends up as none here and is
        // left to the full parser.
        ++at;
    }
}

}  // namespace

// Most of the cost is avoided for text that needs no escaping: it is copied between quotes.
// Anything with a control character, a quote, a backslash or a non-ASCII byte goes through
// nlohmann.
void append_json_string(std::string& out, std::string_view text) {
    bool plain = true;
    for (unsigned char c : text) {
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) {
            plain = false;
            break;
        }
    }
    if (plain) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    // The arguments ask for no indentation and for non-ASCII characters to be left as they are.
    // With the replace handler, invalid UTF-8 becomes U+FFFD instead of throwing, so one odd file
    // name cannot stop a whole reply.
    out += nlohmann::json(std::string(text))
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Written key by key because nlohmann's default object sorts its keys and would lose this order. A
// field added to the session needs a line here and one in row_to_session_at, or it is read and
// never sent, or sent with its default.
void write_json(std::string& out, const CatalogueScanSession& value) {
    out += '{';
    append_key(out, "id");
    append_json_string(out, value.id);
    out += ',';
    append_key(out, "rootPath");
    append_json_string(out, value.root_path);
    out += ',';
    append_key(out, "scannedAt");
    append_json_string(out, value.scanned_at);
    out += ',';
    append_key(out, "savedAt");
    append_json_string(out, value.saved_at);
    out += ',';
    append_key(out, "entries");
    append_u64(out, value.entries);
    out += ',';
    append_key(out, "files");
    append_u64(out, value.files);
    out += ',';
    append_key(out, "folders");
    append_u64(out, value.folders);
    out += ',';
    append_key(out, "previewEntries");
    append_text_list(out, value.preview_entries);
    out += ',';
    append_key(out, "skippedEntries");
    append_u64(out, value.skipped_entries);
    out += ',';
    append_key(out, "errors");
    append_u64(out, value.errors);
    out += ',';
    append_key(out, "totalBytes");
    append_optional(out, value.total_bytes);
    out += ',';
    append_key(out, "availableBytes");
    append_optional(out, value.available_bytes);
    out += ',';
    append_key(out, "syncStatus");
    append_json_string(out, value.sync_status);
    out += ',';
    append_key(out, "cloudDriveId");
    append_optional(out, value.cloud_drive_id);
    out += ',';
    append_key(out, "cloudScanId");
    append_optional(out, value.cloud_scan_id);
    out += ',';
    append_key(out, "cloudSyncedAt");
    append_optional(out, value.cloud_synced_at);
    out += ',';
    append_key(out, "metadataUpdatedAt");
    append_optional(out, value.metadata_updated_at);
    out += ',';
    append_key(out, "nickname");
    append_optional(out, value.nickname);
    out += ',';
    append_key(out, "notes");
    append_optional(out, value.notes);
    out += ',';
    append_key(out, "tags");
    append_text_list(out, value.tags);
    out += ',';
    append_key(out, "color");
    append_optional(out, value.color);
    out += ',';
    append_key(out, "clientName");
    append_optional(out, value.client_name);
    out += ',';
    append_key(out, "workType");
    append_optional(out, value.work_type);
    out += '}';
}

// Files and folders share this one shape; is_directory tells them apart, and the fields that do
// not apply are still written, as null or as a number.
void write_json(std::string& out, const CatalogueEntry& value) {
    out += '{';
    append_key(out, "fileName");
    append_json_string(out, value.file_name);
    out += ',';
    append_key(out, "relativePath");
    append_json_string(out, value.relative_path);
    out += ',';
    append_key(out, "extension");
    append_optional(out, value.extension);
    out += ',';
    append_key(out, "sizeBytes");
    append_u64(out, value.size_bytes);
    out += ',';
    append_key(out, "modifiedAt");
    append_optional(out, value.modified_at);
    out += ',';
    append_key(out, "isDirectory");
    out += value.is_directory ? "true" : "false";
    out += ',';
    append_key(out, "childCount");
    append_u64(out, value.child_count);
    out += ',';
    append_key(out, "photoExif");
    // The nested object comes from the scanner's own writer, which appends to the same text; the
    // key is already out, so the other branch has to supply a value.
    if (value.photo_exif) {
        scanner::write_json(out, *value.photo_exif);
    } else {
        out += "null";
    }
    out += ',';
    append_key(out, "thumbnailR2Key");
    append_optional(out, value.thumbnail_r2_key);
    out += ',';
    append_key(out, "thumbnailContentType");
    append_optional(out, value.thumbnail_content_type);
    out += ',';
    append_key(out, "thumbnailSize");
    append_optional(out, value.thumbnail_size);
    out += '}';
}

// Joins the two writers above: the entry found, then the session it belongs to, each a complete
// object of its own.
void write_json(std::string& out, const CatalogueSearchMatch& value) {
    out += '{';
    append_key(out, "entry");
    write_json(out, value.entry);
    out += ',';
    append_key(out, "session");
    write_json(out, value.session);
    out += '}';
}

// All seven values are plain counts or byte totals, so none of them can be null. The keys stand in
// alphabetical order here, as in the storage category below, unlike those of the session and the
// entry.
void write_json(std::string& out, const CatalogueDuplicateSummary& value) {
    out += '{';
    append_key(out, "duplicateBytes");
    append_u64(out, value.duplicate_bytes);
    out += ',';
    append_key(out, "duplicateFileCount");
    append_u64(out, value.duplicate_file_count);
    out += ',';
    append_key(out, "duplicateFolderCount");
    append_u64(out, value.duplicate_folder_count);
    out += ',';
    append_key(out, "duplicateFolderGroupCount");
    append_u64(out, value.duplicate_folder_group_count);
    out += ',';
    append_key(out, "duplicateFolderWastedBytes");
    append_u64(out, value.duplicate_folder_wasted_bytes);
    out += ',';
    append_key(out, "duplicateGroupCount");
    append_u64(out, value.duplicate_group_count);
    out += ',';
    append_key(out, "duplicateWastedBytes");
    append_u64(out, value.duplicate_wasted_bytes);
    out += '}';
}

// color_key, key and label are written through the escaping writer even where they hold short
// fixed words, so their content is free to change.
void write_json(std::string& out, const CatalogueStorageCategory& value) {
    out += '{';
    append_key(out, "bytes");
    append_u64(out, value.bytes);
    out += ',';
    append_key(out, "colorKey");
    append_json_string(out, value.color_key);
    out += ',';
    append_key(out, "fileCount");
    append_u64(out, value.file_count);
    out += ',';
    append_key(out, "key");
    append_json_string(out, value.key);
    out += ',';
    append_key(out, "label");
    append_json_string(out, value.label);
    out += ',';
    append_key(out, "percent");
    // Shortest text that reads back to the same double; NaN and infinities become null.
    out += nlohmann::json(value.percent).dump();
    out += '}';
}

// Builds the summary from the other writers, so a change to the session's or a category's JSON
// shows here too. An empty breakdown is still written under its key.
void write_json(std::string& out, const CatalogueScanSummary& value) {
    out += '{';
    append_key(out, "session");
    write_json(out, value.session);
    out += ',';
    append_key(out, "duplicateSummary");
    write_json(out, value.duplicate_summary);
    out += ',';
    append_key(out, "indexedBytes");
    append_u64(out, value.indexed_bytes);
    out += ',';
    append_key(out, "storageBreakdown");
    write_json_array(out, value.storage_breakdown);
    out += '}';
}

// Puts the alias before each name in SESSION_COLUMNS, for queries that join tables with column
// names in common: with alias s, "id, root_path" becomes "s.id, s.root_path". The list has to be
// separated by exactly a comma and one space; names joined in another way would be taken as one
// and get a single alias.
std::string session_columns(std::string_view alias) {
    std::string out;
    std::string_view rest = SESSION_COLUMNS;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(", ");
        const std::string_view column = rest.substr(0, comma);
        if (!out.empty()) out += ", ";
        out += alias;
        out += '.';
        out += column;
        // For the last name find gives npos, and substr has already taken the whole rest. The loop
        // has to leave here, since npos + 2 would wrap round to 1.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 2);
    }
    return out;
}

// Reads the 23 session columns in the order of SESSION_COLUMNS, starting at first, so the same
// mapping serves a plain select and a join that puts other columns in front. With first at 11,
// right after the columns row_to_entry reads, the id is column 11 and work_type column 33.
util::Result<CatalogueScanSession> row_to_session_at(const Statement& statement, int first) {
    Row row(statement);
    CatalogueScanSession session;
    session.id = row.text(first + 0);
    session.root_path = row.text(first + 1);
    session.scanned_at = row.text(first + 2);
    session.saved_at = row.text(first + 3);
    session.entries = row.u64(first + 4);
    session.files = row.u64(first + 5);
    session.folders = row.u64(first + 6);
    // Forgiving about the content only: text that is not a list of texts gives an empty list,
    // while a column that is not text at all is still recorded by row and fails the check below.
    // The same holds for the tags.
    session.preview_entries = text_list_from_json(row.text(first + 7));
    session.skipped_entries = row.u64(first + 8);
    session.errors = row.u64(first + 9);
    session.total_bytes = row.optional_u64(first + 10);
    session.available_bytes = row.optional_u64(first + 11);
    session.sync_status = row.text(first + 12);
    session.cloud_drive_id = row.optional_text(first + 13);
    session.cloud_scan_id = row.optional_text(first + 14);
    session.cloud_synced_at = row.optional_text(first + 15);
    session.metadata_updated_at = row.optional_text(first + 16);
    session.nickname = row.optional_text(first + 17);
    session.notes = row.optional_text(first + 18);
    session.tags = text_list_from_json(row.text(first + 19));
    session.color = row.optional_text(first + 20);
    session.client_name = row.optional_text(first + 21);
    session.work_type = row.optional_text(first + 22);
    // One check after the last read is enough, because row keeps a failure from any of the reads
    // above. The session must not be used before it.
    if (!row.ok()) return row.error();
    return session;
}

// Expects the columns of CATALOGUE_ENTRY_COLUMNS from 0. child_count sits at 7, between the photo
// details and the thumbnail fields, so from there on the positions differ from those in
// row_to_scan_entry.
util::Result<CatalogueEntry> row_to_entry(const Statement& statement) {
    Row row(statement);
    CatalogueEntry entry;
    entry.file_name = row.text(0);
    entry.relative_path = row.text(1);
    entry.extension = row.optional_text(2);
    entry.size_bytes = row.u64(3);
    entry.modified_at = row.optional_text(4);
    entry.is_directory = row.flag(5);
    // Photo details that cannot be read leave this field empty and the entry stays in the listing.
    entry.photo_exif = photo_exif_from_json(row.optional_text(6));
    entry.child_count = row.u64(7);
    entry.thumbnail_r2_key = row.optional_text(8);
    entry.thumbnail_content_type = row.optional_text(9);
    entry.thumbnail_size = row.optional_u64(10);
    if (!row.ok()) return row.error();
    return entry;
}

// Maps the columns of SCAN_ENTRY_COLUMNS, which has no child count: the thumbnail fields follow
// the photo details directly, at 7 to 9.
util::Result<scanner::ScanEntry> row_to_scan_entry(const Statement& statement) {
    Row row(statement);
    scanner::ScanEntry entry;
    // The six texts are handed over in one call, as views and not as separate strings, which
    // matters for scans with very many entries. Their order is fixed by set_texts; the gaps in the
    // numbers are the size, the folder flag and the photo details, read below.
    entry.set_texts({row.text_view(0), row.text_view(1), row.optional_text_view(2),
                     row.optional_text_view(4), row.optional_text_view(7),
                     row.optional_text_view(8)});
    entry.size_bytes = row.u64(3);
    entry.is_directory = row.flag(5);
    entry.photo_exif = photo_exif_from_json(row.optional_text(6));
    entry.thumbnail_size = row.optional_u64(9);
    if (!row.ok()) return row.error();
    return entry;
}

// All or nothing: ["a",1] gives an empty list and not "a" alone. It tries the cheapest test first
// and goes to the full parser only for texts the others cannot decide, so a caller cannot tell a
// damaged list from an empty one.
std::vector<std::string> text_list_from_json(std::string_view text) {
    // Inexpensive common case: the column default.
    if (text == "[]") return {};
    if (auto plain = plain_text_list(text)) return std::move(*plain);
    // nlohmann would skip a byte-order mark; only blanks may stand before the array.
    if (text.starts_with("\xEF\xBB\xBF")) return {};
    // The last argument turns exceptions off: malformed text gives a discarded value, which the
    // next line tests together with the type.
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_array()) return {};
    std::vector<std::string> items;
    items.reserve(value.size());
    for (auto& element : value) {
        if (!element.is_string()) return {};
        // Moves each string out of the parsed value, which is not used again, so long lists are
        // not copied twice.
        items.push_back(std::move(element.get_ref<std::string&>()));
    }
    return items;
}

// Fails only on text that cannot be written as JSON, such as invalid UTF-8. What it writes can be
// read back by text_list_from_json, by the short way when every text is ASCII without escapes.
util::Result<std::string> text_list_to_json(const std::vector<std::string>& items) {
    return encode_text_list(items);
}

util::Result<std::string> text_list_to_json(const std::vector<std::string_view>& items) {
    return encode_text_list(items);
}

// No text and unreadable text both give none; the reader's error is dropped here on purpose of the
// row mappings, which then go on with the entry.
std::optional<scanner::PhotoExif> photo_exif_from_json(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto exif = scanner::read_photo_exif_text(*text);
    if (!exif) return std::nullopt;
    return std::move(exif).value();
}

}  // namespace catalogue
