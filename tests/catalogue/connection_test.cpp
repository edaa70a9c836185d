/*
 * Exercises opening the catalogue against real SQLite files in temporary folders: creating the
 * schema, upgrading older tables, connection settings, cascading deletes and the wording of
 * failures. Expected states are mostly compared as text, with the fixture's `rows` turning a
 * query's result into one string that has a line per row, a bar between columns and ∅ for NULL.
 * Tests that need a particular starting file build it first, close it, and only then open it the
 * usual way.
 */
#include "catalogue/connection.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "catalogue/reads.h"
#include "catalogue/save_scan.h"
#include "fixture.h"
#include "scanner/drive_fixture.h"

namespace {

using catalogue_test::exec;
using catalogue_test::open_db;
using catalogue_test::rows;
using testing_support::TempFolder;

std::string column_names(catalogue::Database& db, const std::string& table) {
    return rows(db, "SELECT name FROM pragma_table_info('" + table + "')");
}

// SQLite keeps the text of each CREATE statement, so two equal results mean the same tables,
// indexes and columns. Sorting by name keeps the order of creation out of the comparison.
std::string schema_text(catalogue::Database& db) {
    return rows(db, "SELECT type, name, sql FROM sqlite_master ORDER BY name");
}

TEST(CatalogueConnection, FirstOpenCreatesFolderFileAndWholeSchema) {
    TempFolder temp;
    // Two levels are missing, so opening has to create the parent folder too.
    const auto dir = temp.path() / "missing" / "app";
    auto db = open_db(dir);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "tolvane-catalogue.sqlite3"));

    // The list is exact: a table added to the schema must be added here, at its place in the
    // alphabet.
    EXPECT_EQ(rows(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              "duplicate_groups\nentries\nentry_purges\nentry_search_chunks\nentry_search_scans\n"
              "entry_search_schema\nfolder_stats\nscan_errors\nscan_sessions\n"
              "storage_categories\nthumbnail_progress\nthumbnails\n");
    // Indexes that SQLite makes by itself for PRIMARY KEY and UNIQUE constraints have no SQL text,
    // so the condition leaves just the ones declared by name.
    EXPECT_EQ(rows(db,
                   "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                   "ORDER BY name"),
              "idx_entries_extension\nidx_entries_parent\n"
              "idx_scan_sessions_root_path\nidx_thumbnails_cache_path\n");
    // Declaration order, migrated columns included.
    EXPECT_EQ(column_names(db, "scan_sessions"),
              "id\nroot_path\nscanned_at\nsaved_at\nentries\nfiles\nfolders\n"
              "preview_entries_json\nskipped_entries\nerrors\ntotal_bytes\navailable_bytes\n"
              "sync_status\ncloud_drive_id\ncloud_scan_id\ncloud_synced_at\n"
              "metadata_updated_at\nnickname\nnotes\ntags_json\ncolor\nclient_name\nwork_type\n");
    EXPECT_EQ(column_names(db, "entries"),
              "scan_id\nrelative_path\nparent_path\nfile_name\nextension\nsize_bytes\n"
              "modified_at\nis_directory\nphoto_exif_json\nthumbnail_r2_key\n"
              "thumbnail_content_type\nthumbnail_size\n");
    EXPECT_EQ(column_names(db, "thumbnails"),
              "scan_id\nrelative_path\ncache_path\ncontent_type\nsize_bytes\n"
              "source_size_bytes\nsource_modified_at\nstatus\nerror_message\ngenerated_at\n"
              "orientation\n");
    // The journal mode is stored in the database file, but foreign_keys and busy_timeout belong to
    // a connection and have to be set at each opening. Without foreign_keys the cascading deletes
    // tested below would do nothing.
    EXPECT_EQ(rows(db, "PRAGMA journal_mode"), "wal\n");
    EXPECT_EQ(rows(db, "PRAGMA foreign_keys"), "1\n");
    EXPECT_EQ(rows(db, "PRAGMA busy_timeout"), "5000\n");
}

TEST(CatalogueStatements, ListsBindOneParameterAtATime) {
    TempFolder temp;
    auto db = open_db(temp.path());
    // The quote in "it's" would end a literal if the value were pasted into the SQL; it gets
    // through only as a bound parameter.
    const std::vector<std::string> ids = {"b", "it's", "c"};
    for (const auto& id : ids) {
        // ?1 stands twice in the statement, so the one value given to run() fills both id and
        // root_path.
        auto insert = db.prepare(
            "INSERT INTO scan_sessions (id, root_path, scanned_at, saved_at, entries, files, "
            "folders, preview_entries_json, skipped_entries, errors, sync_status) VALUES (?1, ?1, "
            "'t', 't', 0, 0, 0, '[]', 0, 0, 'p')");
        ASSERT_TRUE(insert->run(id));
    }
    EXPECT_EQ(catalogue::placeholder_list(3), "?, ?, ?");
    // The list has to be as long as the number of values bound: two placeholders here, for
    // parameters 1 and 2. SQLite counts parameters from 1 but result columns from 0, as the
    // text(0) below shows.
    auto select = db.prepare("SELECT id FROM scan_sessions WHERE id IN (" +
                             catalogue::placeholder_list(2) + ") ORDER BY id");
    ASSERT_TRUE(select);
    select->clear();
    ASSERT_TRUE(select->bind(1, ids[1]));
    ASSERT_TRUE(select->bind(2, std::string("c")));
    std::vector<std::string> found;
    while (*select->next()) found.push_back(catalogue::Row(*select).text(0));
    // The result follows ORDER BY, not the order of binding, and "b" is absent because it was not
    // asked for.
    EXPECT_EQ(found, (std::vector<std::string>{"c", "it's"}));
}

// Starts from tables that lack the later columns and hold one row each, so both the added columns
// and the values they take in existing rows can be checked.
TEST(CatalogueConnection, MigrationsAddMissingColumnsAndSecondRunChangesNothing) {
    TempFolder temp;
    {
        // Opens the bare database, so that the old tables can be created by hand before the schema
        // set-up sees the file. The enclosing block closes this connection before the catalogue is
        // opened again.
        auto db = catalogue::Database::open(temp.path() / "tolvane-catalogue.sqlite3");
        ASSERT_TRUE(db) << db.error();
        exec(*db,
             "CREATE TABLE scan_sessions (id TEXT PRIMARY KEY, root_path TEXT NOT NULL, "
             "scanned_at TEXT NOT NULL, saved_at TEXT NOT NULL, entries INTEGER NOT NULL, "
             "files INTEGER NOT NULL, folders INTEGER NOT NULL, preview_entries_json TEXT NOT "
             "NULL, skipped_entries INTEGER NOT NULL, errors INTEGER NOT NULL, total_bytes "
             "INTEGER, available_bytes INTEGER, sync_status TEXT NOT NULL);"
             "CREATE TABLE thumbnails (scan_id TEXT NOT NULL, relative_path TEXT NOT NULL, "
             "cache_path TEXT NOT NULL, content_type TEXT NOT NULL, size_bytes INTEGER NOT NULL, "
             "source_size_bytes INTEGER NOT NULL, source_modified_at TEXT, generated_at TEXT "
             "NOT NULL, PRIMARY KEY (scan_id, relative_path));"
             "INSERT INTO scan_sessions VALUES ('s1', '/r', 't', 't', 0, 0, 0, '[]', 0, 0, "
             "NULL, NULL, 'pending');"
             "INSERT INTO thumbnails VALUES ('s1', 'a.jpg', '/c/a.jpg', 'image/jpeg', 10, 20, "
             "NULL, 't');");
    }
    auto db = open_db(temp.path());
    // SQLite adds new columns at the end of a table, so the order differs from a fresh catalogue:
    // nickname comes right after sync_status here, but after metadata_updated_at there. SQL that
    // must work on both has to name its columns instead of counting on their position.
    EXPECT_EQ(column_names(db, "scan_sessions"),
              "id\nroot_path\nscanned_at\nsaved_at\nentries\nfiles\nfolders\n"
              "preview_entries_json\nskipped_entries\nerrors\ntotal_bytes\navailable_bytes\n"
              "sync_status\nnickname\nmetadata_updated_at\nnotes\ntags_json\ncolor\n"
              "client_name\nwork_type\ncloud_drive_id\ncloud_scan_id\ncloud_synced_at\n");
    // Existing rows take each new column's default: tags_json becomes an empty JSON list, and the
    // other nine stay NULL.
    EXPECT_EQ(rows(db,
                   "SELECT nickname, metadata_updated_at, notes, tags_json, color, client_name, "
                   "work_type, cloud_drive_id, cloud_scan_id, cloud_synced_at FROM scan_sessions"),
              "∅|∅|∅|[]|∅|∅|∅|∅|∅|∅\n");
    // A thumbnail recorded before there was a status column counts as ready.
    EXPECT_EQ(rows(db, "SELECT status, error_message, orientation FROM thumbnails"), "ready|∅|∅\n");

    // Opening has already run the migrations once, so this direct call is a repeat. Schema and
    // contents are both compared, since a repeat could leave the tables alone and still rewrite
    // rows.
    const std::string before = schema_text(db) + catalogue_test::dump_catalogue(db);
    ASSERT_TRUE(catalogue::initialize_schema(db));
    EXPECT_EQ(schema_text(db) + catalogue_test::dump_catalogue(db), before);
}

TEST(CatalogueConnection, EnsureColumnComparesNamesExactly) {
    TempFolder temp;
    auto db = open_db(temp.path());
    // The column exists as TEXT, so the call succeeds without touching it; the INTEGER asked for
    // is not applied. The type of an existing column is thus not compared.
    ASSERT_TRUE(catalogue::ensure_column(db, "entries", "file_name", "INTEGER"));
    EXPECT_EQ(rows(db, "SELECT type FROM pragma_table_info('entries') WHERE name = 'file_name'"),
              "TEXT\n");
    // A name that differs only in case is another column to this test; SQLite refuses it.
    auto status = catalogue::ensure_column(db, "entries", "File_Name", "TEXT");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "Catalogue database error: duplicate column name: File_Name");
}

// Both sessions get one row in each dependent table. The rows of "keep" show that a delete reaches
// its own session and no further, which an empty table could not prove.
TEST(CatalogueConnection, DeletingSessionCascadesToEveryTable) {
    TempFolder temp;
    auto db = open_db(temp.path());
    for (const char* id : {"keep", "gone"}) {
        // The id is pasted into the script between quotes, which works because both ids are plain
        // words.
        const std::string s = id;
        exec(db,
             "INSERT INTO scan_sessions (id, root_path, scanned_at, saved_at, entries, files, "
             "folders, preview_entries_json, skipped_entries, errors, sync_status) VALUES ('" +
                 s + "', '/" + s +
                 "', 't', 't', 0, 0, 0, '[]', 0, 0, 'pending');"
                 "INSERT INTO entries (scan_id, relative_path, parent_path, file_name, "
                 "size_bytes, is_directory) VALUES ('" +
                 s +
                 "', 'a', '.', 'a', 1, 0);"
                 "INSERT INTO folder_stats VALUES ('" +
                 s +
                 "', '.', 1, 1);"
                 "INSERT INTO storage_categories VALUES ('" +
                 s +
                 "', 'other', 'Other', 1, 1);"
                 "INSERT INTO duplicate_groups VALUES ('" +
                 s +
                 "', 'k', 'a', 1, 2, 1, '[]');"
                 "INSERT INTO scan_errors VALUES ('" +
                 s +
                 "', 0, NULL, 'm');"
                 "INSERT INTO thumbnails (scan_id, relative_path, cache_path, content_type, "
                 "size_bytes, source_size_bytes, generated_at) VALUES ('" +
                 s +
                 "', 'a', '', "
                 "'', 0, 1, 't');"
                 "INSERT INTO thumbnail_progress VALUES ('" +
                 s +
                 "', 'p', 1, 0, 0, 0, 0, NULL, "
                 "'t');");
    }
    exec(db, "DELETE FROM scan_sessions WHERE id = 'gone'");
    for (const char* table : {"entries", "folder_stats", "storage_categories", "duplicate_groups",
                              "scan_errors", "thumbnails", "thumbnail_progress"}) {
        // Exactly one line must remain, so this fails both when a row of "gone" is left behind and
        // when the row of "keep" has been lost. A new table that hangs on a session belongs in the
        // list above.
        EXPECT_EQ(rows(db, std::string("SELECT scan_id FROM ") + table), "keep\n") << table;
    }
}

TEST(CatalogueConnection, EngineTextPassesThroughBehindPrefix) {
    TempFolder temp;
    auto db = open_db(temp.path());
    // The phase and the counters are all valid, so the missing session is the only thing left for
    // SQLite to refuse.
    auto insert = db.prepare(
        "INSERT INTO thumbnail_progress (scan_id, phase, total_candidates, processed, "
        "generated, skipped, failed, updated_at) VALUES (?1, 'p', 0, 0, 0, 0, 0, 't')");
    ASSERT_TRUE(insert);
    // Preparing the statement succeeds; the constraint is checked only when it runs, so the error
    // arrives here.
    auto status = insert->run("deleted-scan");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "Catalogue database error: FOREIGN KEY constraint failed");
}

TEST(CatalogueConnection, OpeningFailuresAreWorded) {
    TempFolder temp;
    // A failure to find the folder is passed in as a value, so the wording can be tested without
    // changing the environment. A path that was found comes back unchanged.
    EXPECT_EQ(catalogue::resolve_app_data_dir(util::fail("no home folder")).error(),
              "Could not resolve app data folder: no home folder");
    EXPECT_EQ(catalogue::resolve_app_data_dir(std::filesystem::path("/x/y")).value(), "/x/y");

    // A regular file stands where a parent folder is needed, so creating the folder below it fails
    // with ENOTDIR, number 20 in the expected text.
    const auto blocker = temp.path() / "blocker";
    std::ofstream(blocker) << "x";
    auto under_file = catalogue::open_catalogue(blocker / "app");
    ASSERT_FALSE(under_file);
    EXPECT_EQ(under_file.error(), "Could not create app data folder " + (blocker / "app").string() +
                                      ": Not a directory (os error 20)");

    const auto junk_dir = temp.path() / "junk";
    std::filesystem::create_directories(junk_dir);
    // The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed
    // and the file closed before the catalogue opens it. SQLite recognises its files by their
    // header, which a run of 'j' lacks.
    std::ofstream(junk_dir / "tolvane-catalogue.sqlite3") << std::string(4096, 'j');
    auto junk = catalogue::open_catalogue(junk_dir);
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error(), "Catalogue database error: file is not a database");
}

// Fills the file system that holds `folder` to its last byte.
void fill_disk(const std::filesystem::path& folder) {
    const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A failed ASSERT returns from this helper only; the calling test would run on, though marked
    // as failed.
    ASSERT_GE(fd, 0);
    // Large blocks fill most of the space quickly, and single bytes then take what is too small
    // for another block. Each pass ends when write fails or stores nothing.
    for (std::size_t block : {std::size_t{64} << 10, std::size_t{1}}) {
        const std::string bytes(block, 'f');
        while (::write(fd, bytes.data(), bytes.size()) > 0) {
        }
    }
    ::close(fd);
}

TEST(CatalogueConnection, AFullDiskIsNamedAndNothingIsWrittenOrRemoved) {
    TempFolder temp;
    const auto data = temp.path() / "data";
    // A small file system of its own is mounted on the data folder, so filling it leaves the rest
    // of the machine alone. The test goes no further where mounting does not work.
    scanner::drive_testing::TmpfsMount disk(data, "2m");
    SKIP_UNLESS_MOUNTED(disk);
    {
        // One scan is saved while there is room, and the connection closes with this block, so the
        // calls below have to open the catalogue anew on the full disk.
        auto db = open_db(data);
        auto saved = catalogue::persist_scan_result_with_connection(
            db, "s1", catalogue_test::scan_of("/drive", {catalogue_test::folder(".")}), "local");
        ASSERT_TRUE(saved) << saved.error();
    }
    fill_disk(data);
    const std::string full = "Catalogue database error: the disk that holds the catalogue is full.";
    // Listing only reads, yet on a full disk it is expected to fail too, and with the same words
    // as the save below.
    auto listed = catalogue::list_scan_sessions(data);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), full);
    auto written = catalogue::persist_scan_result(
        data, "s2", catalogue_test::scan_of("/other", {catalogue_test::folder(".")}), "local");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), full);

    // Removing the filler gives the space back. The catalogue must then open normally and hold
    // "s1" alone: the failed save left no trace of "s2", and the earlier scan was not given up to
    // make room.
    std::filesystem::remove(data / "filler");
    auto after = catalogue::list_scan_sessions(data);
    ASSERT_TRUE(after) << after.error();
    ASSERT_EQ(after->size(), 1u);
    EXPECT_EQ((*after)[0].id, "s1");
}

}  // namespace
