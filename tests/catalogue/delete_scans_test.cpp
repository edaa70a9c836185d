/*
 * Checks that deleting, replacing and clearing scans removes their rows, spares other scans and
 * keeps the SQLite file whole. Deletion has two steps: delete_scan removes the session and its
 * dependent rows but leaves the entries rows, noting the scan in entry_purges, and
 * finish_entry_purges removes those rows later. The tests act through the catalogue functions and
 * then look at the tables directly with SQL. Large scans with a marker in their paths serve the
 * checks on file size, freed pages and leftover text.
 */
#include "catalogue/delete_scans.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/reads.h"
#include "catalogue/save_scan.h"
#include "catalogue/search.h"
#include "catalogue/thumbnail_records.h"
#include "fixture.h"

namespace {

using catalogue_test::exec;
using catalogue_test::file;
using catalogue_test::folder;
using catalogue_test::open_db;
using catalogue_test::rows;
using catalogue_test::scan_of;
using testing_support::TempFolder;

// The order matters: counts prints one line for each table in this order, and the expected strings
// below rely on entries being second.
const char* const TABLES[] = {"scan_sessions",      "entries",           "folder_stats",
                              "storage_categories", "duplicate_groups",  "scan_errors",
                              "thumbnails",         "thumbnail_progress"};

// Gives the number of rows a scan has in each table, one per line, so two scans of the same shape
// can be compared as strings. The session table keys the scan by id, the others by scan_id.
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
void save_three(const TempFolder& temp) {
    for (const char* id : {"s1", "s2", "s3"}) {
        // Five items are passed but four entries rows result, since the root folder "." gets none.
        // The two a.jpg files of equal size provide the duplicate group.
        scanner::ScanResult scan = scan_of(
            std::string("/") + id,
            {folder("."), folder("d"), file("d/a.jpg", 5), file("a.jpg", 5), file("b.txt", 1)});
        // Without an error in the scan, scan_errors would stay empty and the checks on that table
        // would prove nothing.
        scan.errors.push_back({"/x", "denied"});
        auto saved = catalogue::import_catalogue_scan(temp.path(), id, scan, "p");
        ASSERT_TRUE(saved) << saved.error();
        auto db = open_db(temp.path());
        // The thumbnail and progress rows are written straight into the tables. The second insert
        // names no columns, so it depends on the column order of thumbnail_progress.
        exec(db,
             std::string("INSERT INTO thumbnails (scan_id, relative_path, cache_path, "
                         "content_type, size_bytes, source_size_bytes, generated_at) VALUES ('") +
                 id + "', 'a.jpg', '/c/" + id + ".jpg', 'image/jpeg', 1, 5, 't')");
        exec(db, std::string("INSERT INTO thumbnail_progress VALUES ('") + id +
                     "', 'done', 1, 1, 1, 0, 0, NULL, 't')");
    }
}

TEST(DeleteScan, RemovesTheScanFromEveryTableOnly) {
    TempFolder temp;
    save_three(temp);
    auto db = open_db(temp.path());
    // Taken before the delete. All three scans have the same shape, so this one string serves for
    // both s1 and s3 afterwards.
    const std::string other = counts(db, "s1");
    // Makes sure every table starts with rows; otherwise the zero counts after the delete could
    // pass without anything having been removed.
    for (const char* table : TABLES) {
        EXPECT_NE(rows(db, std::string("SELECT COUNT(*) FROM ") + table), "0\n") << table;
    }
    ASSERT_TRUE(catalogue::delete_scan(temp.path(), "s2"));
    // Its entry rows wait for the purge, which every other reader follows.
    EXPECT_EQ(counts(db, "s2"), "0\n4\n0\n0\n0\n0\n0\n0\n");
    ASSERT_TRUE(catalogue::finish_entry_purges(temp.path()));
    EXPECT_EQ(counts(db, "s2"), "0\n0\n0\n0\n0\n0\n0\n0\n");
    EXPECT_EQ(rows(db, "SELECT count(*) FROM entry_purges"), "0\n");
    EXPECT_EQ(counts(db, "s1"), other);
    EXPECT_EQ(counts(db, "s3"), other);
    // Twice, and an unknown id: no failure, nothing changes.
    const std::string before = catalogue_test::dump_catalogue(db);
    EXPECT_TRUE(catalogue::delete_scan(temp.path(), "s2"));
    EXPECT_TRUE(catalogue::delete_scan(temp.path(), "missing"));
    EXPECT_EQ(catalogue_test::dump_catalogue(db), before);
}

// Between a delete and its purge (also what a kill leaves), no reader finds the deleted scan's
// entry rows, and a save under the same id replaces them.
TEST(DeleteScan, EntryRowsLeftForThePurgeAreNeverRead) {
    TempFolder temp;
    save_three(temp);
    ASSERT_TRUE(catalogue::delete_scan(temp.path(), "s2"));
    auto db = open_db(temp.path());
    EXPECT_EQ(rows(db, "SELECT scan_id, count(*) FROM entries GROUP BY 1"), "s1|4\ns2|4\ns3|4\n");
    // The note in entry_purges is what marks the four s2 rows as dead while they are still in the
    // table.
    EXPECT_EQ(rows(db, "SELECT scan_id FROM entry_purges"), "s2\n");
    EXPECT_EQ(rows(db, "PRAGMA integrity_check"), "ok\n");

    {
        const char* when = "before the purge";
        EXPECT_TRUE(catalogue::list_scan_entries(temp.path(), "s2")->empty()) << when;
        EXPECT_TRUE(catalogue::list_catalogue_folder_children(temp.path(), "s2", "")->empty())
            << when;
        EXPECT_FALSE(catalogue::scan_entry(temp.path(), "s2", "a.jpg")->has_value()) << when;
        EXPECT_TRUE(catalogue::list_scan_thumbnail_candidates(temp.path(), "s2", {"jpg"})->empty())
            << when;
        // s1 still has a thumbnail record for a.jpg, and the leftover s2 row has the same path and
        // size, yet nothing may be copied for it.
        EXPECT_EQ(*catalogue::copy_reusable_thumbnail_records(temp.path(), {"s1"}, "s2"), 0u)
            << when;
        EXPECT_TRUE(catalogue::search_entries(temp.path(), "s2", "a", 50)->empty()) << when;
        // With no scan id the search covers all scans, so it has to leave out the dead rows by
        // itself. The limit of 50 is well above the possible matches and cannot hide a wrong one.
        auto everywhere = catalogue::search_entries(temp.path(), std::nullopt, "a", 50);
        ASSERT_TRUE(everywhere) << when;
        EXPECT_EQ(everywhere->size(), 4u) << when;  // d/a.jpg and a.jpg of s1 and s3
        for (const auto& match : *everywhere) EXPECT_NE(match.session.id, "s2") << when;
    }

    // A save under the deleted id takes the place of the rows left behind.
    auto saved = catalogue::import_catalogue_scan(
        temp.path(), "s2", scan_of("/s2", {folder("."), file("new.txt", 3)}), "p");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(rows(db, "SELECT relative_path FROM entries WHERE scan_id = 's2'"), "new.txt\n");
    // The save must also drop the purge note. If it stayed, the next finish_entry_purges would
    // delete the rows just saved, which the check after it would show.
    EXPECT_EQ(rows(db, "SELECT count(*) FROM entry_purges"), "0\n");
    ASSERT_TRUE(catalogue::finish_entry_purges(temp.path()));
    EXPECT_EQ(rows(db, "SELECT relative_path FROM entries WHERE scan_id = 's2'"), "new.txt\n");
    EXPECT_EQ(rows(db, "PRAGMA foreign_key_check"), "");
}

// Deleting or replacing the only scan empties the tables whole; the catalogue must then hold
// exactly what the cascade leaves, and rows of any other scan id keep that path from being taken.
TEST(DeleteScan, TheOnlyScanLeavesWhatTheCascadeLeaves) {
    // Builds an insert for a row whose scan id has no session. folder_stats takes four values and
    // storage_categories five, hence the two endings.
    const auto orphan = [](const char* table, const char* scan_id) {
        return std::string("INSERT INTO ") + table + " VALUES ('" + scan_id +
               (std::string(table) == "folder_stats" ? "', 'x', 1, 1)" : "', 'k', 'l', 1, 1)");
    };
    struct Case {
        const char* what;
        std::vector<const char*> sessions;
        std::string extra;  // rows written with foreign keys off
        bool resave;        // replace the first scan's root instead of deleting it
    };
    // The ids "a" and "z" sort below and above "s1", and "s0" just below it, so a check that looks
    // at only one end of the ids would miss one of the orphan rows.
    const Case cases[] = {
        {"the only scan", {"s1"}, "", false},
        {"an orphan row below its id", {"s1"}, orphan("folder_stats", "a"), false},
        {"an orphan row above its id", {"s1"}, orphan("storage_categories", "z"), false},
        {"a second scan", {"s1", "s2"}, "", false},
        {"a re-save of the only scan", {"s1"}, "", true},
        {"a re-save beside an orphan row", {"s1"}, orphan("folder_stats", "s0"), true},
    };
    for (const Case& c : cases) {
        // Both catalogues get the same content. Then emptied goes through the catalogue functions
        // and cascaded through a plain SQL delete, which gives the result to compare with.
        TempFolder emptied;
        TempFolder cascaded;
        for (const TempFolder* temp : {&emptied, &cascaded}) {
            for (const char* id : c.sessions) {
                scanner::ScanResult scan =
                    scan_of(std::string("/") + id, {folder("."), folder("d"), file("d/a.jpg", 5),
                                                    file("a.jpg", 5), file("b.txt", 1)});
                scan.errors.push_back({"/x", "denied"});
                ASSERT_TRUE(catalogue::import_catalogue_scan(temp->path(), id, scan, "p"));
            }
            auto db = open_db(temp->path());
            // The twins' save times alike, their search index still in step.
            exec(db, "UPDATE scan_sessions SET saved_at = 't'");
            exec(db, "UPDATE entry_search_scans SET saved_at = 't'");
            exec(db,
                 "INSERT INTO thumbnail_progress VALUES ('s1', 'done', 1, 1, 1, 0, 0, NULL, 't')");
            // An orphan row breaks the foreign key, so SQLite would refuse it with enforcement on.
            exec(db, "PRAGMA foreign_keys = OFF");
            if (!c.extra.empty()) exec(db, c.extra);
        }
        {
            // The plain delete of the session row, foreign keys cascading, on the twin catalogue.
            auto db = open_db(cascaded.path());
            // SQLite keeps this setting for each connection, and without it the delete would leave
            // the dependent rows in place.
            exec(db, "PRAGMA foreign_keys = ON");
            exec(db, c.resave ? "DELETE FROM scan_sessions WHERE root_path = '/s1' OR id = 's9'"
                              : "DELETE FROM scan_sessions WHERE id = 's1'");
        }
        if (c.resave) {
            // Saving s9 with the root of s1 replaces s1. Its own session row is then removed,
            // since the twin never had an s9, and the dumps should show only what the replacement
            // left.
            ASSERT_TRUE(catalogue::import_catalogue_scan(emptied.path(), "s9",
                                                         scan_of("/s1", {folder(".")}), "p"));
            auto db = open_db(emptied.path());
            exec(db, "DELETE FROM scan_sessions WHERE id = 's9'");
        } else {
            ASSERT_TRUE(catalogue::delete_scan(emptied.path(), "s1")) << c.what;
            ASSERT_TRUE(catalogue::finish_entry_purges(emptied.path())) << c.what;
        }
        auto emptied_db = open_db(emptied.path());
        auto cascaded_db = open_db(cascaded.path());
        EXPECT_EQ(catalogue_test::dump_catalogue(emptied_db),
                  catalogue_test::dump_catalogue(cascaded_db))
            << c.what;
        // The search tables are compared by the scan ids they hold, not by their content. Any s9
        // rows are left out because the twin has no such scan.
        for (const char* table : {"entry_search_scans", "entry_search_chunks"}) {
            EXPECT_EQ(
                rows(emptied_db, std::string("SELECT scan_id FROM ") + table +
                                     " WHERE scan_id <> 's9' GROUP BY 1"),
                rows(cascaded_db, std::string("SELECT scan_id FROM ") + table + " GROUP BY 1"))
                << c.what << " " << table;
        }
        EXPECT_EQ(rows(emptied_db, "PRAGMA integrity_check"), "ok\n") << c.what;
        // The orphan cases violate a foreign key on purpose, so the result is compared with the
        // twin's and not expected to be empty.
        EXPECT_EQ(rows(emptied_db, "PRAGMA foreign_key_check"),
                  rows(cascaded_db, "PRAGMA foreign_key_check"))
            << c.what;
    }
}

// A caller's connection has its foreign keys on again after a save that emptied the tables.
TEST(DeleteScan, ForeignKeysAreOnAgainAfterEmptying) {
    TempFolder temp;
    ASSERT_TRUE(catalogue::import_catalogue_scan(temp.path(), "s1",
                                                 scan_of("/s1", {folder("."), file("a", 1)}), "p"));
    auto db = catalogue::open_catalogue(temp.path());
    ASSERT_TRUE(db);
    // s2 has the same root as s1, so this save replaces the only scan. It runs on the caller's own
    // connection, and the setting has to be read on that same connection to mean anything.
    ASSERT_TRUE(catalogue::persist_scan_result_with_connection(
        *db, "s2", scan_of("/s1", {folder("."), file("b", 1)}), "p"));
    EXPECT_EQ(rows(*db, "PRAGMA foreign_keys"), "1\n");
    EXPECT_EQ(rows(*db, "SELECT relative_path FROM entries"), "b\n");
}

TEST(ClearScans, EmptiesEveryTableIncludingOrphanRows) {
    TempFolder temp;
    save_three(temp);
    auto db = open_db(temp.path());
    exec(db, "PRAGMA foreign_keys = OFF");
    // No session has the id 'gone', so a cascade from scan_sessions would never reach this row;
    // the clear has to empty the table itself.
    exec(db,
         "INSERT INTO thumbnails (scan_id, relative_path, cache_path, content_type, size_bytes,"
         " source_size_bytes, generated_at) VALUES ('gone', 'x', '', '', 0, 0, 't')");
    ASSERT_TRUE(catalogue::clear_scans(temp.path()));
    for (const char* table : TABLES) {
        EXPECT_EQ(rows(db, std::string("SELECT COUNT(*) FROM ") + table), "0\n") << table;
    }
}

// A scan whose paths all hold `marker`, large enough to span many pages of every table.
scanner::ScanResult marked_scan(const std::string& root, const std::string& marker) {
    std::vector<scanner::ScanEntry> entries{folder("."), folder(marker)};
    // Sizes run from 1000 to 1006 and start again, so file 7 has 1000 bytes like file 0.
    for (int i = 0; i < 20000; ++i) {
        entries.push_back(file(marker + "/" + std::to_string(i) + ".jpg", 1000 + i % 7));
    }
    return scan_of(root, std::move(entries));
}

// Reads raw bytes. A file that cannot be opened gives an empty string, so a log that no longer
// exists counts as holding no marker.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The error_code overload does not throw, so a missing log counts as size 0.
std::uintmax_t size_or_zero(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

// After a deletion and its purge (whose freed pages keep their text) and then a clear, neither
// the file nor its log holds anything of the scans.
TEST(ClearScans, LeavesTheFileAtItsEmptySizeWithNoTextOfTheScans) {
    TempFolder temp;
    const auto file_path = temp.path() / catalogue::CATALOGUE_FILE_NAME;
    const auto log_path = temp.path() / (std::string(catalogue::CATALOGUE_FILE_NAME) + "-wal");
    for (const char* id : {"s1", "s2"}) {
        ASSERT_TRUE(catalogue::import_catalogue_scan(
            temp.path(), id, marked_scan(std::string("/") + id, std::string("Marker-") + id), "p"));
    }
    ASSERT_TRUE(catalogue::delete_scan(temp.path(), "s1"));
    ASSERT_TRUE(catalogue::finish_entry_purges(temp.path()));
    {
        auto db = open_db(temp.path());
        // Moves the log's pages into the main file and empties the log, so the next two checks see
        // everything in the main file. The block closes this connection before the clear.
        exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    }
    // The file must be over 2 MiB and still hold the text of the purged scan. Without this the
    // checks after the clear, under 1 MiB and no marker, could pass on a file that never held it.
    ASSERT_GT(size_or_zero(file_path), 2u << 20);
    ASSERT_NE(contents(file_path).find("Marker-s1/"), std::string::npos);

    ASSERT_TRUE(catalogue::clear_scans(temp.path()));
    EXPECT_LT(size_or_zero(file_path), 1u << 20);
    EXPECT_EQ(size_or_zero(log_path), 0u);
    for (const auto& path : {file_path, log_path}) {
        const std::string text = contents(path);
        // s1 had only freed pages left and s2 still had live rows, so both kinds of leftover are
        // covered.
        for (const char* marker : {"Marker-s1", "Marker-s2"}) {
            EXPECT_EQ(text.find(marker), std::string::npos) << path << " holds " << marker;
        }
    }
    auto db = open_db(temp.path());
    EXPECT_EQ(rows(db, "PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(rows(db, "SELECT count(*) FROM entries"), "0\n");
}

// A rewrite that cannot finish inside its time leaves the file as it was, whole.
TEST(ClearScans, ACompactionOutOfTimeLeavesTheFileAsItWas) {
    TempFolder temp;
    ASSERT_TRUE(catalogue::import_catalogue_scan(temp.path(), "s1", marked_scan("/s1", "M"), "p"));
    auto db = open_db(temp.path());
    const std::string before = catalogue_test::dump_catalogue(db);
    // No time at all makes the rewrite give up, and it must report false with the content
    // unchanged.
    EXPECT_FALSE(catalogue::compact_catalogue(db, std::chrono::milliseconds(0)));
    EXPECT_EQ(catalogue_test::dump_catalogue(db), before);
    EXPECT_EQ(rows(db, "PRAGMA integrity_check"), "ok\n");
    // The same call with enough time succeeds, which shows that only the time stopped the first
    // one. A finished rewrite may change the file's layout but not its content.
    EXPECT_TRUE(catalogue::compact_catalogue(db, std::chrono::seconds(60)));
    EXPECT_EQ(catalogue_test::dump_catalogue(db), before);
}

// The pages a purge frees take the next save's rows: deleting and saving again does not grow
// the file.
TEST(DeleteScan, APurgeFreesItsPagesForTheNextSave) {
    TempFolder temp;
    ASSERT_TRUE(catalogue::import_catalogue_scan(temp.path(), "s1", marked_scan("/s1", "A"), "p"));
    // A small second scan remains, so s1 is not the only scan and its entries rows really go
    // through the purge.
    ASSERT_TRUE(catalogue::import_catalogue_scan(
        temp.path(), "s2", scan_of("/s2", {folder("."), file("b.txt", 1)}), "p"));
    auto db = open_db(temp.path());
    const long pages = std::stol(rows(db, "PRAGMA page_count"));
    ASSERT_TRUE(catalogue::delete_scan(temp.path(), "s1"));
    ASSERT_TRUE(catalogue::finish_entry_purges(temp.path()));
    // SQLite keeps freed pages in the file and counts them in page_count too. s1 filled nearly all
    // of it, so more than half must now be free.
    EXPECT_GT(std::stol(rows(db, "PRAGMA freelist_count")), pages / 2);
    ASSERT_TRUE(catalogue::import_catalogue_scan(temp.path(), "s3", marked_scan("/s3", "C"), "p"));
    // s3 is as large as s1 was. With 1000 pages before, the file must stay under 1100; if the free
    // pages were not reused, it would grow to nearly twice its size.
    EXPECT_LT(std::stol(rows(db, "PRAGMA page_count")), pages + pages / 10);
}

}  // namespace
