// The search index: a derived copy of what the search statements read (each entry's folded
// path and name, its sort keys and its rowid), stored per saved scan in compact chunks beside
// the entries and scanned on several threads. It answers exactly what the statements answer,
// ties included: they follow the order SQLite visits the rows in, which is rowid order across
// scans and the extension index's order (extension, then rowid) within one scan. Whatever the
// index cannot vouch for (a scan written by an earlier build, a schema changed since, texts it
// does not model) makes the caller run the statement instead.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/records.h"
#include "catalogue/sqlite.h"
#include "util/result.h"

namespace catalogue {

// The additive tables: one state row and its chunks per saved scan, both removed with the
// session by the cascade, and one row holding the schema cookie the index was checked against
// (VACUUM renumbers rowids and bumps the cookie; so does an earlier build re-creating an index).
inline constexpr const char* SEARCH_INDEX_SCHEMA_SQL = R"sql(
CREATE TABLE IF NOT EXISTS entry_search_scans (
    scan_id TEXT PRIMARY KEY,
    saved_at TEXT NOT NULL,
    generation INTEGER NOT NULL,
    chunks INTEGER NOT NULL,
    indexable INTEGER NOT NULL,
    FOREIGN KEY (scan_id) REFERENCES scan_sessions(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS entry_search_chunks (
    scan_id TEXT NOT NULL,
    chunk INTEGER NOT NULL,
    generation INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY (scan_id, chunk),
    FOREIGN KEY (scan_id) REFERENCES scan_sessions(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS entry_search_schema (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    schema_version INTEGER NOT NULL
);
)sql";

// One `entries` row as the index takes it.
struct SearchSource {
    std::int64_t rowid = 0;
    std::int64_t is_directory = 0;
    std::string_view relative_path;
    std::string_view file_name;
    std::optional<std::string_view> extension;
};

// Collects a scan's rows (texts are copied) and writes its chunks and state row.
class SearchIndexBuilder {
  public:
    void reserve(std::size_t entries);
    void add(const SearchSource& source);
    // Sorts the rows and encodes the chunks: no database work, so another thread may do it
    // while the rows are written. Done by `write` when not done before.
    void encode();
    // Replaces the scan's index rows; `saved_at` is the session's, as stored. `rowid_offset` is
    // added to every rowid the rows were added with.
    util::Status write(Database& db, const std::string& scan_id, const std::string& saved_at,
                       std::int64_t rowid_offset = 0);

  private:
    struct Record {
        std::int64_t rowid = 0;
        std::uint64_t path = 0;  // offsets into texts_: the folded path, name and lower(name)
        std::uint64_t name = 0;
        std::uint64_t lower = 0;
        std::uint64_t extension = 0;
        std::uint32_t path_bytes = 0;
        std::uint32_t name_bytes = 0;
        std::uint32_t lower_bytes = 0;
        std::uint32_t extension_bytes = 0;
        std::uint32_t length = 0;  // SQLite's length() of the stored path
        std::uint32_t depth = 0;
        bool has_extension = false;
        bool is_directory = false;
    };
    std::vector<Record> records_;
    std::string texts_;
    std::vector<std::string> chunks_;  // encoded, in chunk order
    bool encoded_ = false;
    // False once a row holds what the index does not model; the scan is then searched by the
    // statement.
    bool indexable_ = true;
};

// Creates, fills or drops on open what a file written by an earlier build lacks or has out of
// step: drops the duplicate idx_entries_relative_path and (re)builds every scan's index that is
// missing or stale, in one transaction, with a progress line on standard error. Writes nothing
// when everything is in step.
util::Status bring_search_index_in_step(Database& db);

// For a writer that drops and re-creates indexes inside its transaction, leaving every rowid as
// it was: whether the index was in step with the schema before, and, if so, the record that it
// is in step with the schema after.
util::Result<bool> search_index_schema_in_step(Database& db);
util::Status record_search_index_schema(Database& db);

// Replaces the scan's index rows with ones built from its `entries` rows as stored.
util::Status build_search_index_from_entries(Database& db, const std::string& scan_id,
                                             const std::string& saved_at);

// The search answered from the index, or nothing when the index cannot answer it exactly (the
// caller then runs the statement). `search` is the folded search text; `db` is the operation's
// connection to `file`.
util::Result<std::optional<std::vector<CatalogueSearchMatch>>> search_with_index(
    Database& db, const std::filesystem::path& file, const std::optional<std::string>& scan_id,
    const std::string& search, std::uint64_t limit);

}  // namespace catalogue
