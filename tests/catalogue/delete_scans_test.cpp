#include "catalogue/delete_scans.h"

#include <gtest/gtest.h>

#include "catalogue/save_scan.h"
#include "fixture.h"

namespace {

using catalogue_test::exec;
using catalogue_test::file;
using catalogue_test::folder;
using catalogue_test::open_db;
using catalogue_test::rows;
using catalogue_test::scan_of;
using catalogue_test::TempDir;

const char* const TABLES[] = {"scan_sessions",      "entries",           "folder_stats",
                              "storage_categories", "duplicate_groups",  "scan_errors",
                              "thumbnails",         "thumbnail_progress"};

std::string counts(catalogue::Database& db, const std::string& scan_id) {
    std::string out;
    for (const char* table : TABLES) {
        const std::string column = std::string(table) == "scan_sessions" ? "id" : "scan_id";
        out += rows(db, std::string("SELECT COUNT(*) FROM ") + table + " WHERE " + column + " = '" +
                            scan_id + "'");
    }
    return out;
}

// Three scans with rows in every table.
void save_three(const TempDir& temp) {
    for (const char* id : {"s1", "s2", "s3"}) {
        scanner::ScanResult scan = scan_of(
            std::string("/") + id,
            {folder("."), folder("d"), file("d/a.jpg", 5), file("a.jpg", 5), file("b.txt", 1)});
        scan.errors.push_back({"/x", "denied"});
        auto saved = catalogue::import_catalogue_scan(temp.path(), id, scan, "p");
        ASSERT_TRUE(saved) << saved.error();
        auto db = open_db(temp.path());
        exec(db,
             std::string("INSERT INTO thumbnails (scan_id, relative_path, cache_path, "
                         "content_type, size_bytes, source_size_bytes, generated_at) VALUES ('") +
                 id + "', 'a.jpg', '/c/" + id + ".jpg', 'image/jpeg', 1, 5, 't')");
        exec(db, std::string("INSERT INTO thumbnail_progress VALUES ('") + id +
                     "', 'done', 1, 1, 1, 0, 0, NULL, 't')");
    }
}

TEST(DeleteScan, RemovesTheScanFromEveryTableOnly) {
    TempDir temp;
    save_three(temp);
    auto db = open_db(temp.path());
    const std::string other = counts(db, "s1");
    for (const char* table : TABLES) {
        EXPECT_NE(rows(db, std::string("SELECT COUNT(*) FROM ") + table), "0\n") << table;
    }
    ASSERT_TRUE(catalogue::delete_scan(temp.path(), "s2"));
    EXPECT_EQ(counts(db, "s2"), "0\n0\n0\n0\n0\n0\n0\n0\n");
    EXPECT_EQ(counts(db, "s1"), other);
    EXPECT_EQ(counts(db, "s3"), other);
    // Twice, and an unknown id: no failure, nothing changes.
    const std::string before = catalogue_test::dump_catalogue(db);
    EXPECT_TRUE(catalogue::delete_scan(temp.path(), "s2"));
    EXPECT_TRUE(catalogue::delete_scan(temp.path(), "missing"));
    EXPECT_EQ(catalogue_test::dump_catalogue(db), before);
}

TEST(ClearScans, EmptiesEveryTableIncludingOrphanRows) {
    TempDir temp;
    save_three(temp);
    auto db = open_db(temp.path());
    exec(db, "PRAGMA foreign_keys = OFF");
    exec(db,
         "INSERT INTO thumbnails (scan_id, relative_path, cache_path, content_type, size_bytes,"
         " source_size_bytes, generated_at) VALUES ('gone', 'x', '', '', 0, 0, 't')");
    ASSERT_TRUE(catalogue::clear_scans(temp.path()));
    for (const char* table : TABLES) {
        EXPECT_EQ(rows(db, std::string("SELECT COUNT(*) FROM ") + table), "0\n") << table;
    }
}

}  // namespace
