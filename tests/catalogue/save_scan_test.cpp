/*
 * Checks how a scan result is written to the catalogue database. Tests build a result with the
 * fixture helpers, import it into a temporary folder, then reopen the database and compare query
 * output as text: columns split by "|", one line per row, ∅ for NULL. SaveScanReplacing starts
 * from a stored session with metadata and thumbnails, so that a second import has something to
 * replace or carry over. The failure tests dump the whole catalogue before and after an import
 * that must fail and expect the two texts to be equal. Path, folder-size and thumbnail-matching
 * helpers are also tested without a database.
 */
#include "catalogue/save_scan.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <fstream>

#include "catalogue/reads.h"
#include "fixture.h"

namespace {

using catalogue_test::dump_catalogue;
using catalogue_test::exec;
using catalogue_test::file;
using catalogue_test::folder;
using catalogue_test::open_db;
using catalogue_test::rows;
using catalogue_test::scan_of;
using testing_support::TempFolder;

// Throws when the import fails, so a test that goes on to compare the session stops there with the
// import's own message. Tests that expect a failure call import_catalogue_scan directly and look
// at the returned error.
catalogue::CatalogueScanSession save(const TempFolder& temp, const std::string& scan_id,
                                     const scanner::ScanResult& result,
                                     const std::string& sync_status = "pending") {
    auto saved = catalogue::import_catalogue_scan(temp.path(), scan_id, result, sync_status);
    if (!saved) throw std::runtime_error(saved.error());
    return std::move(saved).value();
}

TEST(ParentPath, Table) {
    // The parent is the text before the last slash, or "." when there is no slash. So "/x" gives
    // the empty string, and "a/" gives "a" because its last slash ends the path.
    const std::pair<const char*, const char*> cases[] = {
        {".", "."}, {"a", "."},  {"a/b", "a"}, {"a/b/c.txt", "a/b"},
        {"/x", ""}, {"a/", "a"}, {"", "."},    {"./a", "."},
    };
    for (const auto& [path, parent] : cases) {
        EXPECT_EQ(catalogue::parent_path(path), parent) << path;
    }
}

TEST(FolderStats, SizeReachesEveryFolderUpToRootOnce) {
    catalogue::FolderStats stats;
    // The odd path starts with a slash, so its folder is the empty string, which is a key of its
    // own beside ".". The parent of the empty string is ".", so the walk up still ends at the
    // root.
    const std::string deep = "a/b/c.bin", odd = "/x.bin";
    catalogue::add_file_size_to_folder_stats(stats, deep, 10);
    catalogue::add_file_size_to_folder_stats(stats, odd, 5);
    // The keys are "a/b", "a", "" and ".". The root gets 10 + 5 = 15, each file counted once.
    EXPECT_EQ(stats.size(), 4u);
    EXPECT_EQ(stats.at(".").total_size_bytes, 15u);
    EXPECT_EQ(stats.at("a").total_size_bytes, 10u);
    EXPECT_EQ(stats.at("a/b").total_size_bytes, 10u);
    EXPECT_EQ(stats.at("").total_size_bytes, 5u);
    // Adding a size leaves the child counts alone, so "a" still has none.
    EXPECT_EQ(stats.at("a").child_count, 0u);
}

TEST(SaveScan, CountsRowsAndFolderStatistics) {
    TempFolder temp;
    auto result = scan_of("/media/disk", {folder("."), folder("A"), folder("b"),
                                          file("A/c.txt", 30), file("A/d.JPG", 12)});
    result.errors = {{"/media/disk/locked", "Permission denied (os error 13)"},
                     {std::nullopt, "walk ended early"}};
    result.skipped_entries = 3;
    result.root_total_bytes = 1000;
    const auto session = save(temp, "s1", result, "pending");
    // The root entry "." counts here: three folders and two files make 5. It gets no row in the
    // entries table, which is why the query below finds only four.
    EXPECT_EQ(session.entries, 5u);
    EXPECT_EQ(session.folders, 3u);
    EXPECT_EQ(session.files, 2u);
    EXPECT_EQ(session.errors, 2u);
    EXPECT_EQ(session.skipped_entries, 3u);
    EXPECT_EQ(session.total_bytes, 1000u);
    EXPECT_EQ(session.available_bytes, std::nullopt);
    // Only top-level folders are previewed: the root itself and the files inside "A" are left out.
    EXPECT_EQ(session.preview_entries, (std::vector<std::string>{"A", "b"}));

    auto db = open_db(temp.path());
    EXPECT_EQ(rows(db,
                   "SELECT relative_path, parent_path, is_directory FROM entries "
                   "ORDER BY relative_path"),
              "A|.|1\nA/c.txt|A|0\nA/d.JPG|A|0\nb|.|1\n");
    // "A" and "b" are the root's two children, as "." does not count itself. Its size is 30 + 12 =
    // 42 from files one level down. "b" holds nothing and so has no row.
    EXPECT_EQ(rows(db,
                   "SELECT relative_path, child_count, total_size_bytes FROM folder_stats "
                   "ORDER BY relative_path"),
              ".|2|42\nA|2|42\n");
    // The upper-case extension of d.JPG still lands in the images category.
    EXPECT_EQ(rows(db,
                   "SELECT category_key, label, total_bytes, file_count "
                   "FROM storage_categories ORDER BY 1"),
              "documents|Documents|30|1\nimages|Images|12|1\n");
    // Positions follow the order of the result's error list, and an error without a path is stored
    // with NULL.
    EXPECT_EQ(rows(db, "SELECT position, path, message FROM scan_errors ORDER BY position"),
              "0|/media/disk/locked|Permission denied (os error 13)\n1|∅|walk ended early\n");
    // What the command returns is what a read finds.
    auto listed = catalogue::list_scan_sessions(temp.path());
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->at(0), session);
}

TEST(SaveScan, FolderStatisticsOfItemsMetOutOfFolderOrder) {
    // A folder's items interrupted by a subfolder's and a sibling's, and an empty file whose
    // folders are not listed themselves: "G" gets its row from the file's size alone.
    TempFolder temp;
    save(temp, "s1",
         scan_of("/r", {folder("A"), file("A/x", 5), folder("A/B"), file("A/B/y", 7),
                        file("A/z", 11), file("w", 13), file("A/B/v", 0), file("G/H/g", 0)}));
    auto db = open_db(temp.path());
    // "A" holds x, B and z, and its size is 5 + 7 + 11 + 0 = 23. The root adds w for 23 + 13 = 36
    // and counts only "A" and "w": "G" is not an entry, so it is nobody's child. In the same way
    // "G" counts no children although "G/H" has one.
    EXPECT_EQ(rows(db,
                   "SELECT relative_path, child_count, total_size_bytes FROM folder_stats "
                   "ORDER BY relative_path"),
              ".|2|36\nA|3|23\nA/B|2|7\nG|0|0\nG/H|1|0\n");
}

TEST(SaveScan, EmptyResultAndFirstSaveHaveNoMetadata) {
    TempFolder temp;
    const auto session = save(temp, "s1", scan_of("/r", {}), "wëird status");
    EXPECT_EQ(session.entries + session.files + session.folders, 0u);
    // The status is stored as given, with no check against a list of known values.
    EXPECT_EQ(session.sync_status, "wëird status");
    auto db = open_db(temp.path());
    // Without an earlier session the two list columns hold an empty JSON array, not NULL, while
    // the single metadata values are NULL.
    EXPECT_EQ(rows(db,
                   "SELECT preview_entries_json, tags_json, nickname, notes, color, "
                   "client_name, work_type, metadata_updated_at, cloud_drive_id, sync_status "
                   "FROM scan_sessions"),
              "[]|[]|∅|∅|∅|∅|∅|∅|∅|wëird status\n");
    EXPECT_EQ(rows(db,
                   "SELECT (SELECT count(*) FROM entries) + (SELECT count(*) FROM "
                   "folder_stats) + (SELECT count(*) FROM storage_categories) + (SELECT "
                   "count(*) FROM duplicate_groups)"),
              "0\n");
}

TEST(SaveScan, PreviewNamesSortTopLevelFoldersByUnicodeLowerCase) {
    TempFolder temp;
    std::vector<scanner::ScanEntry> entries = {folder("b"),    folder("A"),        folder("c"),
                                               folder("A/zz"), file("aaa.txt", 1), folder("Éa"),
                                               folder("ÉA"),   folder("a")};
    // Names that are equal in lower case keep the order of the scan: "A" came before "a", and "Éa"
    // before "ÉA", where plain byte order would swap the last two. "A/zz" is not top-level and
    // aaa.txt is not a folder, so neither appears.
    EXPECT_EQ(save(temp, "s1", scan_of("/r", entries)).preview_entries,
              (std::vector<std::string>{"A", "a", "b", "c", "Éa", "ÉA"}));

    std::vector<scanner::ScanEntry> many;
    // Thirty folders are added from d129 down to d100. The preview must sort before it cuts to 24
    // names, or it would keep d129 to d106 instead of d100 to d123.
    for (int i = 29; i >= 0; --i) many.push_back(folder("d" + std::to_string(100 + i)));
    const auto preview = save(temp, "s2", scan_of("/many", many)).preview_entries;
    ASSERT_EQ(preview.size(), 24u);
    EXPECT_EQ(preview.front(), "d100");
    EXPECT_EQ(preview.back(), "d123");
}

TEST(SaveScan, DuplicateGroupsFromFilesMetTwiceOrMore) {
    TempFolder temp;
    save(
        temp, "s1",
        scan_of("/r", {file("a/Photo.JPG", 120), file("b/photo.jpg", 120), file("c/photo.jpg", 120),
                       file("once.txt", 9), file("zero1.txt", 0), file("d/zero1.txt", 0)}));
    auto db = open_db(temp.path());
    // The three photos share size, modified time and lower-cased name, so they form one group,
    // shown under the name met first. One copy is needed, so the waste is 120 × (3 − 1) = 240. The
    // two empty files also match each other but form no group. The key's parts are joined by
    // character 31, replaced here to make the text readable.
    EXPECT_EQ(rows(db,
                   "SELECT name, size_bytes, count, wasted_bytes, paths_json, "
                   "replace(duplicate_key, char(31), '|') FROM duplicate_groups"),
              "Photo.JPG|120|3|240|[\"a/Photo.JPG\",\"b/photo.jpg\",\"c/photo.jpg\"]|"
              "120|photo.jpg|jpg|2024-03-01T10:00:00Z\n");
}

// Each test starts with session "old" for /media/disk, with user metadata, cloud fields and five
// thumbnail rows. The thumbnails are named after what becomes of them in the next save, so that
// each reason to drop one is tested apart from the others.
class SaveScanReplacing : public ::testing::Test {
  protected:
    void SetUp() override {
        cache = temp.path() / "cache";
        std::filesystem::create_directories(cache);
        for (const char* name : {"kept", "resized", "retimed", "failed", "folder"}) {
            // The temporary stream closes at the end of the statement, so the four bytes are on
            // disk before the next step. They agree with the size_bytes of 4 in the thumbnail
            // rows.
            std::ofstream(cache / name) << "jpeg";
        }
        // "missing" has no cache file.
        earlier =
            scan_of("/media/disk", {folder("."), folder("pics"), file("pics/kept.jpg", 10),
                                    file("pics/resized.jpg", 10), file("pics/retimed.jpg", 10),
                                    file("pics/missing.jpg", 10), file("pics/failed.jpg", 10),
                                    file("notes.txt", 4)});
        // The session has to be saved before the statements below, which update its row and attach
        // thumbnails to its id.
        save(temp, "old", earlier, "pending");
        auto db = open_db(temp.path());
        exec(db,
             "UPDATE scan_sessions SET nickname = 'Blue', notes = 'n', tags_json = "
             "'[\"raw\",\"2024\"]', color = 'blue', client_name = 'Acme', work_type = 'photo', "
             "metadata_updated_at = '2024-05-05T00:00:00Z', cloud_drive_id = 'cd', "
             "cloud_scan_id = 'cs', cloud_synced_at = 't', sync_status = 'synced'");
        // All five rows record a source of 10 bytes and the same modified time, matching the files
        // just saved. Only the status of "failed" and the absent cache file of "missing" set rows
        // apart at this point; the other differences come from the second scan.
        for (const char* name : {"kept", "resized", "retimed", "missing", "failed"}) {
            const std::string n = name;
            exec(db,
                 "INSERT INTO thumbnails (scan_id, relative_path, cache_path, content_type, "
                 "size_bytes, source_size_bytes, source_modified_at, status, error_message, "
                 "generated_at, orientation) VALUES ('old', 'pics/" +
                     n + ".jpg', '" + (cache / n).string() +
                     "', 'image/jpeg', 4, 10, "
                     "'2024-03-01T10:00:00Z', '" +
                     (n == "failed" ? "failed" : "ready") + "', NULL, 'g', 6)");
        }
        // This row is here to show that progress of the replaced session is removed with it.
        exec(db,
             "INSERT INTO thumbnail_progress VALUES ('old', 'done', 5, 5, 4, 0, 1, NULL, "
             "'t')");
    }

    TempFolder temp;
    std::filesystem::path cache;
    // Kept as a member so that a test can save the very same entries under another root.
    scanner::ScanResult earlier;
};

TEST_F(SaveScanReplacing, ReplacesRootKeepsMetadataAndCarriesValidThumbnails) {
    auto result =
        scan_of("/media/disk",
                {folder("."), folder("pics"), file("pics/kept.jpg", 10),
                 file("pics/resized.jpg", 11), file("pics/retimed.jpg", 10, "2024-03-01T10:00:01Z"),
                 file("pics/missing.jpg", 10), file("pics/failed.jpg", 10), file("new.txt", 1)});
    // Against the stored rows, resized.jpg has grown from 10 to 11 bytes and retimed.jpg is one
    // second newer. With the missing cache file and the failed status, that leaves kept.jpg as the
    // one thumbnail to carry over.
    const auto session = save(temp, "new", result, "pending");
    EXPECT_EQ(session.nickname, "Blue");
    EXPECT_EQ(session.notes, "n");
    EXPECT_EQ(session.tags, (std::vector<std::string>{"raw", "2024"}));
    EXPECT_EQ(session.color, "blue");
    EXPECT_EQ(session.client_name, "Acme");
    EXPECT_EQ(session.work_type, "photo");
    EXPECT_EQ(session.metadata_updated_at, "2024-05-05T00:00:00Z");
    // What the user entered is kept, but the cloud ids belong to the replaced scan and are
    // dropped. The sync status is the one passed to this save, not the earlier "synced".
    EXPECT_EQ(session.cloud_drive_id, std::nullopt);
    EXPECT_EQ(session.sync_status, "pending");

    auto db = open_db(temp.path());
    EXPECT_EQ(rows(db,
                   "SELECT id, nickname, tags_json, cloud_drive_id, cloud_scan_id, "
                   "cloud_synced_at, sync_status FROM scan_sessions"),
              "new|Blue|[\"raw\",\"2024\"]|∅|∅|∅|pending\n");
    // The cache path is compared inside the query, so the expected text shows 1 instead of a
    // temporary path that differs from run to run.
    EXPECT_EQ(rows(db, "SELECT scan_id, relative_path, cache_path = '" + (cache / "kept").string() +
                           "', content_type, size_bytes, source_size_bytes, source_modified_at, "
                           "status, error_message, generated_at, orientation FROM thumbnails"),
              "new|pics/kept.jpg|1|image/jpeg|4|10|2024-03-01T10:00:00Z|ready|∅|g|6\n");
    for (const char* table :
         {"entries", "folder_stats", "storage_categories", "scan_errors", "thumbnail_progress"}) {
        EXPECT_EQ(rows(db, std::string("SELECT count(*) FROM ") + table + " WHERE scan_id = 'old'"),
                  "0\n")
            << table;
    }
    EXPECT_TRUE(std::filesystem::exists(cache / "resized"));  // cache files are left alone
}

TEST_F(SaveScanReplacing, SameScanIdOtherRootReplacesBothAndTakesItsMetadata) {
    save(temp, "other", scan_of("/media/second", {file("x.txt", 1)}));
    {
        // The inner block closes this connection before the next save opens its own.
        auto db = open_db(temp.path());
        exec(db, "UPDATE scan_sessions SET nickname = 'Second' WHERE id = 'other'");
    }
    // Scan id "old" now names root /media/second: both earlier sessions go.
    const auto session = save(temp, "old", scan_of("/media/second", {file("y.txt", 2)}));
    // Both replaced sessions have a nickname. "Blue" shows that the one with the same id wins over
    // "Second", which only shares the root.
    EXPECT_EQ(session.nickname, "Blue");
    auto db = open_db(temp.path());
    EXPECT_EQ(rows(db, "SELECT id, root_path FROM scan_sessions"), "old|/media/second\n");
    EXPECT_EQ(rows(db, "SELECT relative_path FROM entries"), "y.txt\n");
}

TEST_F(SaveScanReplacing, RootThatDiffersInCaseOrTrailingSlashIsAnotherRoot) {
    for (const char* root : {"/media/Disk", "/media/disk/"}) {
        // The id is built from the root, so neither id nor root matches an earlier session. The
        // entries are identical, which shows that thumbnails are not carried over on file details
        // alone.
        const auto session = save(temp, std::string("id ") + root, scan_of(root, earlier.entries));
        EXPECT_EQ(session.nickname, std::nullopt) << root;
    }
    auto db = open_db(temp.path());
    EXPECT_EQ(rows(db, "SELECT count(*) FROM scan_sessions"), "3\n");
    EXPECT_EQ(rows(db, "SELECT count(*) FROM thumbnails WHERE scan_id <> 'old'"), "0\n");
}

TEST_F(SaveScanReplacing, FailedSaveLeavesEarlierSessionExactlyAsItWas) {
    // The schema too: this save replaces every entry row, so it drops and re-creates indexes.
    const auto state = [this] {
        auto db = open_db(temp.path());
        return dump_catalogue(db) + rows(db, "SELECT name, sql FROM sqlite_master ORDER BY name");
    };
    const std::string before = state();
    // Both fail inside the transaction, after the earlier session's rows have been deleted:
    // an entry insert, and the paths of a duplicate group that cannot be encoded as JSON.
    const std::pair<scanner::ScanResult, std::string> cases[] = {
        {scan_of("/media/disk", {file("pics/kept.jpg", 10), file("a.txt", 1), file("a.txt", 2)}),
         "Catalogue database error: UNIQUE constraint failed: entries.scan_id, "
         "entries.relative_path"},
        {scan_of("/media/disk",
                 {file("pics/kept.jpg", 10), file("x/bad\xff.txt", 5), file("y/bad\xff.txt", 5)}),
         "Catalogue JSON error: "},
    };
    // The second case relies on the first leaving nothing behind, since both use the id "new". In
    // the second, the two bad names match in size, name and time, so they form a group, and the
    // byte 0xff is not valid UTF-8.
    for (const auto& [broken, error] : cases) {
        auto saved = catalogue::import_catalogue_scan(temp.path(), "new", broken, "pending");
        ASSERT_FALSE(saved);
        // Only the start is compared, because the JSON case lists just the prefix of its message.
        EXPECT_EQ(saved.error().substr(0, error.size()), error) << saved.error();
        EXPECT_EQ(state(), before) << error;
    }
}

// A small file system of its own (a tmpfs; mounting needs root) for the catalogue to fill.
class SmallFileSystem {
  public:
    // A failed mount is only recorded, not thrown, so the test can skip itself where it lacks the
    // rights.
    explicit SmallFileSystem(const std::filesystem::path& at) : at_(at) {
        std::filesystem::create_directories(at);
        mounted_ = ::mount("tolvane-test", at.c_str(), "tmpfs", 0, "size=4m") == 0;
    }
    ~SmallFileSystem() {
        // A detached mount leaves the folder tree at once, even if something still holds a file
        // open in it.
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

  private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

TEST(SaveScan, DiskFullLeavesEarlierSessionsAsTheyWereAndSaysSo) {
    TempFolder temp;
    // Declared after the temporary folder, so it is destroyed first and the mount is gone before
    // that folder is removed.
    SmallFileSystem disk(temp.path() / "small");
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs here (mounting needs root)";
    const std::filesystem::path dir = temp.path() / "small" / "data";
    // Long names make the rows large: with 50,000 files the padding alone takes 60 × 50,000 = 3 MB
    // per copy, and a row stores both path and file name, which overfills the 4 MB disk. Trees of
    // 200 files fit easily. The running number keeps paths unique, so no constraint fails first.
    const auto tree = [](int files) {
        std::vector<scanner::ScanEntry> entries{folder("."), folder("pics")};
        for (int i = 0; i < files; ++i) {
            entries.push_back(file("pics/" + std::string(60, 'p') + std::to_string(i) + ".jpg",
                                   static_cast<std::uint64_t>(i % 9)));
        }
        return entries;
    };
    for (const char* root : {"/media/disk", "/media/other"}) {
        auto saved = catalogue::import_catalogue_scan(dir, root, scan_of(root, tree(200)), "p");
        ASSERT_TRUE(saved) << saved.error();
    }
    // The search index's list of scans is compared too, since it must roll back together with the
    // entries.
    const auto state = [&dir] {
        auto db = open_db(dir);
        return dump_catalogue(db) + rows(db, "SELECT * FROM entry_search_scans ORDER BY 1") +
               rows(db, "SELECT name, sql FROM sqlite_master ORDER BY name");
    };
    const std::string before = state();
    // Replacing one of the two, and saving a third root.
    for (const char* root : {"/media/disk", "/media/third"}) {
        auto saved = catalogue::import_catalogue_scan(dir, "new", scan_of(root, tree(50000)), "p");
        ASSERT_FALSE(saved) << root;
        EXPECT_EQ(saved.error(),
                  "Catalogue database error: the disk that holds the catalogue is full.")
            << root;
        EXPECT_EQ(state(), before) << root;
    }
}

TEST(ReusableThumbnail, FitsOnlyUnchangedFiles) {
    // Keyed by relative path. The map stores copies, so the record can be changed and reused for
    // the second key.
    catalogue::ReusableThumbnails map;
    catalogue::ReusableThumbnailRecord record;
    record.cache_path = "/c/1";
    record.source_size_bytes = 10;
    record.source_modified_at = "t1";
    record.file_name = "a.JPG";
    record.extension = "JPG";
    map["d/a.JPG"] = record;
    record.source_modified_at = std::nullopt;
    record.extension = std::nullopt;
    record.file_name = "b";
    map["b"] = record;

    // Takes path, name and extension separately, so they can disagree and each comparison can be
    // tested alone.
    auto entry = [](std::string path, std::string name, std::optional<std::string> ext,
                    std::uint64_t size, std::optional<std::string> time, bool dir = false) {
        scanner::ScanEntry e;
        e.set_relative_path(std::move(path));
        e.set_file_name(std::move(name));
        e.set_extension(std::move(ext));
        e.size_bytes = size;
        e.set_modified_at(std::move(time));
        e.is_directory = dir;
        return e;
    };
    // Each "d/a.JPG" case that must not fit changes one thing from the first: size, time,
    // extension, name, folder flag or path. Letter case counts throughout. For "b", an absent time
    // matches an absent time but not an empty one.
    const std::pair<scanner::ScanEntry, bool> cases[] = {
        {entry("d/a.JPG", "a.JPG", "JPG", 10, "t1"), true},
        {entry("d/a.JPG", "a.JPG", "JPG", 11, "t1"), false},
        {entry("d/a.JPG", "a.JPG", "JPG", 10, "t2"), false},
        {entry("d/a.JPG", "a.JPG", "JPG", 10, std::nullopt), false},
        {entry("d/a.JPG", "a.JPG", "jpg", 10, "t1"), false},
        {entry("d/a.JPG", "a.jpg", "JPG", 10, "t1"), false},
        {entry("d/a.JPG", "a.JPG", std::nullopt, 10, "t1"), false},
        {entry("d/a.JPG", "a.JPG", "JPG", 10, "t1", true), false},
        {entry("D/a.JPG", "a.JPG", "JPG", 10, "t1"), false},
        {entry("b", "b", std::nullopt, 10, std::nullopt), true},
        {entry("b", "b", std::nullopt, 10, ""), false},
    };
    for (const auto& [e, fits] : cases) {
        EXPECT_EQ(catalogue::reusable_thumbnail_for_entry(map, e) != nullptr, fits)
            << e.relative_path() << " " << e.file_name() << " " << e.size_bytes;
    }
    EXPECT_EQ(catalogue::reusable_thumbnail_for_entry({}, cases[0].first), nullptr);
}

}  // namespace
