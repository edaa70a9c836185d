// Shared pieces of the catalogue tests: the tests' temporary folder, small scan builders and a
// text dump of every catalogue table for before/after comparisons.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "catalogue/connection.h"
#include "catalogue/sqlite.h"
#include "scanner/scan_records.h"
#include "support/temp_folder.h"

namespace catalogue_test {

// The name is what follows the last slash and the extension what follows the last dot of that
// name: "zeta/a/b.jpg" gives "b.jpg" and "jpg". Without a dot there is no extension, while
// "notes." has an empty one.
inline scanner::ScanEntry file(const std::string& relative_path, std::uint64_t size,
                               std::optional<std::string> modified_at = "2024-03-01T10:00:00Z") {
    scanner::ScanEntry entry;
    const auto slash = relative_path.rfind('/');
    const std::string name =
        slash == std::string::npos ? relative_path : relative_path.substr(slash + 1);
    std::optional<std::string> extension;
    // Looking in the name and not in the whole path keeps a dot in a folder's name from starting
    // an extension.
    const auto dot = name.rfind('.');
    if (dot != std::string::npos) extension = name.substr(dot + 1);
    entry.set_texts({name, relative_path, extension, modified_at, {}, {}});
    entry.size_bytes = size;
    return entry;
}

// A path without a slash is its own name, so folder(".") describes the scan root with "." as both
// name and path.
inline scanner::ScanEntry folder(const std::string& relative_path) {
    scanner::ScanEntry entry;
    const auto slash = relative_path.rfind('/');
    entry.set_file_name(slash == std::string::npos ? relative_path
                                                   : relative_path.substr(slash + 1));
    entry.set_relative_path(relative_path);
    entry.is_directory = true;
    return entry;
}

// The scan time is fixed, so it is the same in each run. Only the root, the time and the entries
// are set here; other fields of the result keep their defaults.
inline scanner::ScanResult scan_of(const std::string& root,
                                   std::vector<scanner::ScanEntry> entries) {
    scanner::ScanResult result;
    result.root_path = root;
    result.scanned_at = "2024-03-02T08:00:00Z";
    result.entries = std::move(entries);
    return result;
}

// Failure is thrown, not returned, so callers can use the database at once; GoogleTest reports the
// exception as a failure of the running test.
inline catalogue::Database open_db(const std::filesystem::path& dir) {
    auto db = catalogue::open_catalogue(dir);
    if (!db) throw std::runtime_error(db.error());
    return std::move(db).value();
}

// The SQL is added to the error because many callers build it from pieces.
inline void exec(catalogue::Database& db, const std::string& sql) {
    auto status = db.execute(sql.c_str());
    if (!status) throw std::runtime_error(status.error() + " in " + sql);
}

// Every row of a query as "a|b|c" lines; NULL as "∅", blobs and reals by SQLite's own text.
inline std::string rows(catalogue::Database& db, const std::string& sql) {
    auto statement = db.prepare(sql);
    if (!statement) throw std::runtime_error(statement.error());
    std::string out;
    while (*statement->next()) {
        for (int i = 0; i < statement->column_count(); ++i) {
            if (i != 0) out += '|';
            // NULL must be caught before the text is read: sqlite3_column_text returns a null
            // pointer for it, which cannot be appended to a string. The type is also asked first
            // because reading a value as text may convert it.
            if (sqlite3_column_type(statement->handle(), i) == SQLITE_NULL) {
                out += "∅";
            } else {
                out += reinterpret_cast<const char*>(sqlite3_column_text(statement->handle(), i));
            }
        }
        out += '\n';
    }
    return out;
}

// A table's heading is written even when it has no rows. Sorting by the first two columns lets a
// test compare two dumps as plain text.
inline std::string dump_catalogue(catalogue::Database& db) {
    std::string out;
    for (const char* table :
         {"scan_sessions", "entries", "folder_stats", "storage_categories", "duplicate_groups",
          "scan_errors", "thumbnails", "thumbnail_progress"}) {
        out += std::string("# ") + table + "\n";
        out += rows(db, std::string("SELECT * FROM ") + table + " ORDER BY 1, 2");
    }
    return out;
}

}  // namespace catalogue_test
