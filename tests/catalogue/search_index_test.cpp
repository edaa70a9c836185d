#include "catalogue/search_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <set>

#include "catalogue/connection.h"
#include "catalogue/delete_scans.h"
#include "catalogue/save_scan.h"
#include "catalogue/search.h"
#include "catalogue/unicode_text.h"
#include "fixture.h"

namespace {

using catalogue_test::exec;
using catalogue_test::file;
using catalogue_test::folder;
using catalogue_test::open_db;
using catalogue_test::rows;
using catalogue_test::scan_of;
using testing_support::TempFolder;

// Name pieces that fold, pair by case, tie on every key and carry LIKE's wildcards.
const char* const PIECES[] = {"a",  "A",  "ab", "AB", "é",  "É", "ß",  "ẞ", "ss", "İ",
                              "i",  "Σ",  "σ",  "ς",  "%",  "_", " ",  ".", "x",  "ΟΣ",
                              "Ab", "aB", "b",  "c",  "ça", "Ç", "日", "-", "1",  "img"};

std::string random_name(std::mt19937& random) {
    std::uniform_int_distribution<int> pieces(1, 4);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(PIECES) - 1);
    std::string name;
    for (int i = pieces(random); i > 0; --i) name += PIECES[pick(random)];
    return name;
}

// A tree of folders and files with random names, some names repeated in several folders.
std::vector<scanner::ScanEntry> random_tree(unsigned seed, int entries) {
    std::mt19937 random(seed);
    std::vector<std::string> folders = {""};
    std::vector<scanner::ScanEntry> out = {folder(".")};
    std::set<std::string> used;
    for (int i = 0; i < entries; ++i) {
        const std::string& parent = folders[random() % folders.size()];
        std::string name = random_name(random);
        if (random() % 3 == 0) name += std::string(".") + (random() % 2 ? "JPG" : "jpg");
        const std::string path = parent.empty() ? name : parent + "/" + name;
        if (name == "." || !used.insert(path).second) continue;
        if (random() % 4 == 0) {
            out.push_back(folder(path));
            folders.push_back(path);
        } else {
            out.push_back(file(path, random() % 100));
        }
    }
    return out;
}

std::string as_text(const std::vector<catalogue::CatalogueSearchMatch>& matches) {
    std::string out;
    for (const auto& match : matches) {
        catalogue::write_json(out, match);
        out += '\n';
    }
    return out;
}

// The search statement itself, as search_entries runs it without the index.
std::string by_statement(catalogue::Database& db, const std::optional<std::string>& scan,
                         const std::string& query, std::uint64_t limit) {
    EXPECT_TRUE(catalogue::register_unicode_fold(db));
    const std::string search = catalogue::unicode_lower(catalogue::trim_white_space(query));
    const auto effective = static_cast<std::int64_t>(catalogue::effective_search_limit(limit));
    auto statement = db.prepare(catalogue::search_statement_sql(scan.has_value()));
    EXPECT_TRUE(statement);
    if (scan) {
        EXPECT_TRUE(statement->query(*scan, "%" + search + "%", search, search + "%", effective));
    } else {
        EXPECT_TRUE(statement->query("%" + search + "%", search, search + "%", effective));
    }
    std::string out;
    while (*statement->next()) {
        catalogue::CatalogueSearchMatch match;
        match.entry = *catalogue::row_to_entry(*statement);
        if (!scan) match.session = *catalogue::row_to_session_at(*statement, 11);
        catalogue::write_json(out, match);
        out += '\n';
    }
    return out;
}

// The index's answer; fails the test when the index declines.
std::string by_index(catalogue::Database& db, const std::filesystem::path& dir,
                     const std::optional<std::string>& scan, const std::string& query,
                     std::uint64_t limit) {
    const std::string search = catalogue::unicode_lower(catalogue::trim_white_space(query));
    auto found = catalogue::search_with_index(db, dir / catalogue::CATALOGUE_FILE_NAME, scan,
                                              search, catalogue::effective_search_limit(limit));
    EXPECT_TRUE(found) << found.error();
    if (!found || !*found) {
        ADD_FAILURE() << "the index declined \"" << query << "\"";
        return "";
    }
    // Within one scan the caller adds the session; the statement's rows carry none.
    return as_text(**found);
}

const char* const TERMS[] = {"",   "a",  "A", "ab",  " ab ", "é",  "É",  "ß",  "ss",   "σ",
                             "ς",  "i̇",  "%", "_",   "a%b",  "_b", "%%", "a_", ".jpg", "img",
                             "日", "zz", "/", "ab/", "x.",   "Ç",  "1",  "-"};
const std::uint64_t LIMITS[] = {0, 1, 7, 101};

// Every term and limit in every scope; `terms` keeps to the first few where a test needs fewer.
void expect_same_answers(const std::filesystem::path& dir,
                         const std::vector<std::optional<std::string>>& scopes,
                         std::size_t terms = std::size(TERMS)) {
    auto db = open_db(dir);
    for (const auto& scope : scopes) {
        for (std::size_t t = 0; t < terms; ++t) {
            const char* term = TERMS[t];
            for (std::uint64_t limit : LIMITS) {
                EXPECT_EQ(by_index(db, dir, scope, term, limit),
                          by_statement(db, scope, term, limit))
                    << "term \"" << term << "\" limit " << limit << " scope "
                    << scope.value_or("all");
            }
        }
    }
}

void save(const std::filesystem::path& dir, const std::string& id, const std::string& root,
          std::vector<scanner::ScanEntry> entries) {
    auto saved =
        catalogue::import_catalogue_scan(dir, id, scan_of(root, std::move(entries)), "pending");
    ASSERT_TRUE(saved) << saved.error();
}

TEST(SearchIndex, AnswersExactlyAsTheStatementsDo) {
    TempFolder temp;
    save(temp.path(), "s1", "/one", random_tree(1, 900));
    save(temp.path(), "s2", "/two", random_tree(2, 900));
    save(temp.path(), "s3", "/three", random_tree(1, 400));  // the same names as s1: ties
    // s3 saved last but in the same second as s2 (datetime() keeps seconds): visit order decides.
    {
        auto db = open_db(temp.path());
        exec(db,
             "UPDATE scan_sessions SET saved_at = '2024-05-01T10:00:00.5+00:00' WHERE id = 's2';"
             "UPDATE scan_sessions SET saved_at = '2024-05-01T10:00:00.1+00:00' WHERE id = 's3';"
             "UPDATE scan_sessions SET saved_at = '2023-01-01T00:00:00+00:00' WHERE id = 's1'");
    }
    // The edited times put the index out of step; the next open rebuilds it.
    expect_same_answers(temp.path(), {std::nullopt, "s1", "s3"});
}

// search_entries itself: the index for a current file, the statement for one it cannot vouch
// for, the same answer from both.
TEST(SearchIndex, SearchEntriesUsesTheIndexOnlyWhenInStep) {
    TempFolder temp;
    save(temp.path(), "s1", "/one", random_tree(3, 300));
    const auto answer = [&] {
        auto found = catalogue::search_entries(temp.path(), std::nullopt, "a", 50);
        EXPECT_TRUE(found);
        return found ? as_text(*found) : "";
    };
    auto db = open_db(temp.path());
    EXPECT_EQ(answer(), by_statement(db, std::nullopt, "a", 50));
    // A session edited behind the index's back (as an earlier build's save would leave it).
    exec(db, "UPDATE scan_sessions SET saved_at = '2020-01-01T00:00:00+00:00'");
    const std::string expected = by_statement(db, std::nullopt, "a", 50);
    auto declined = catalogue::search_with_index(db, temp.path() / catalogue::CATALOGUE_FILE_NAME,
                                                 std::nullopt, "a", 50);
    ASSERT_TRUE(declined);
    EXPECT_FALSE(declined->has_value());
    EXPECT_EQ(answer(), expected);  // its own open brought the index back in step
    const std::string generation = rows(db, "SELECT generation FROM entry_search_scans");
    // VACUUM may renumber rowids; the schema cookie it bumps makes the index rebuild.
    exec(db, "VACUUM");
    EXPECT_EQ(answer(), expected);
    EXPECT_NE(rows(db, "SELECT generation FROM entry_search_scans"), generation);
}

// The catalogue tables as an earlier build creates them (no search index), rows written by
// plain statements.
void write_earlier_catalogue(const std::filesystem::path& dir, int entries) {
    std::filesystem::create_directories(dir);
    auto db = catalogue::Database::open(dir / catalogue::CATALOGUE_FILE_NAME);
    ASSERT_TRUE(db);
    exec(*db, "PRAGMA journal_mode = WAL");
    exec(*db,
         "CREATE TABLE scan_sessions (id TEXT PRIMARY KEY, root_path TEXT NOT NULL,"
         " scanned_at TEXT NOT NULL, saved_at TEXT NOT NULL, entries INTEGER NOT NULL,"
         " files INTEGER NOT NULL, folders INTEGER NOT NULL, preview_entries_json TEXT NOT NULL,"
         " skipped_entries INTEGER NOT NULL, errors INTEGER NOT NULL, total_bytes INTEGER,"
         " available_bytes INTEGER, sync_status TEXT NOT NULL, cloud_drive_id TEXT,"
         " cloud_scan_id TEXT, cloud_synced_at TEXT, metadata_updated_at TEXT, nickname TEXT,"
         " notes TEXT, tags_json TEXT NOT NULL DEFAULT '[]', color TEXT, client_name TEXT,"
         " work_type TEXT);"
         "CREATE UNIQUE INDEX idx_scan_sessions_root_path ON scan_sessions(root_path);"
         "CREATE TABLE entries (scan_id TEXT NOT NULL, relative_path TEXT NOT NULL,"
         " parent_path TEXT NOT NULL, file_name TEXT NOT NULL, extension TEXT,"
         " size_bytes INTEGER NOT NULL, modified_at TEXT, is_directory INTEGER NOT NULL,"
         " photo_exif_json TEXT, thumbnail_r2_key TEXT, thumbnail_content_type TEXT,"
         " thumbnail_size INTEGER, PRIMARY KEY (scan_id, relative_path),"
         " FOREIGN KEY (scan_id) REFERENCES scan_sessions(id) ON DELETE CASCADE);"
         "CREATE INDEX idx_entries_parent ON entries(scan_id, parent_path, is_directory,"
         " file_name);"
         "CREATE INDEX idx_entries_name ON entries(scan_id, file_name);"
         "CREATE INDEX idx_entries_relative_path ON entries(scan_id, relative_path);"
         "CREATE INDEX idx_entries_extension ON entries(scan_id, extension);");
    exec(*db, "BEGIN");
    for (const char* id : {"old1", "old2"}) {
        exec(*db, std::string("INSERT INTO scan_sessions (id, root_path, scanned_at, saved_at,"
                              " entries, files, folders, preview_entries_json, skipped_entries,"
                              " errors, sync_status) VALUES ('") +
                      id + "', '/" + id + "', 't', '2024-01-0" + (id[3] == '1' ? "1" : "2") +
                      "T00:00:00Z', 0, 0, 0, '[]', 0, 0, 'pending')");
        auto insert = db->prepare(
            "INSERT INTO entries (scan_id, relative_path, parent_path, file_name, extension,"
            " size_bytes, is_directory) VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6)");
        ASSERT_TRUE(insert);
        for (const scanner::ScanEntry& entry : random_tree(id[3] == '1' ? 7 : 8, entries)) {
            if (entry.relative_path() == ".") continue;
            ASSERT_TRUE(insert->run(id, entry.relative_path(),
                                    catalogue::parent_path(entry.relative_path()),
                                    entry.file_name(), entry.extension(), entry.is_directory));
        }
    }
    exec(*db, "COMMIT");
}

TEST(SearchIndex, EarlierCatalogueIsMigratedOnOpenAndAnswersTheSame) {
    TempFolder temp;
    write_earlier_catalogue(temp.path(), 400);
    testing::internal::CaptureStderr();
    auto db = open_db(temp.path());
    const std::string progress = testing::internal::GetCapturedStderr();
    EXPECT_NE(progress.find("Updating the catalogue's search index: scan 2 of 2"),
              std::string::npos)
        << progress;
    EXPECT_EQ(rows(db,
                   "SELECT count(*) FROM sqlite_master WHERE name IN "
                   "('idx_entries_relative_path', 'idx_entries_name')"),
              "0\n");
    expect_same_answers(temp.path(), {std::nullopt, "old1", "old2"});
    // An earlier build's schema step re-creates the index; the file still opens and answers.
    exec(db,
         "CREATE INDEX IF NOT EXISTS idx_entries_relative_path ON entries(scan_id, "
         "relative_path)");
    testing::internal::CaptureStderr();
    open_db(temp.path());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("scan 1 of 2"), std::string::npos);
    expect_same_answers(temp.path(), {std::nullopt}, 6);
}

// The table this build adds and the index it drops leave a file's search index in step.
TEST(SearchIndex, ThisBuildsSchemaChangesKeepTheIndexInStep) {
    TempFolder temp;
    save(temp.path(), "s1", "/one", random_tree(5, 300));
    {
        auto db = open_db(temp.path());
        exec(db, "DROP TABLE entry_purges");
        exec(db, "CREATE INDEX idx_entries_name ON entries(scan_id, file_name)");
        // As the earlier build left it: the index checked against that schema.
        exec(db,
             "UPDATE entry_search_schema SET schema_version ="
             " (SELECT schema_version FROM pragma_schema_version)");
    }
    testing::internal::CaptureStderr();
    auto db = open_db(temp.path());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(rows(db,
                   "SELECT name FROM sqlite_master WHERE name IN ('entry_purges',"
                   " 'idx_entries_name')"),
              "entry_purges\n");
    testing::internal::CaptureStderr();
    open_db(temp.path());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    expect_same_answers(temp.path(), {std::nullopt, "s1"}, 6);
}

// A build killed while it builds the index leaves the file as it was: the next open builds it.
TEST(SearchIndex, KilledWhileBuildingLeavesACatalogueThatOpensAndAnswers) {
    TempFolder temp;
    write_earlier_catalogue(temp.path(), 300);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    if (child == 0) {
        // A full pipe holds the child at its first progress line, inside the transaction.
        fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK);
        const char filler[512] = {};
        while (write(pipe_ends[1], filler, sizeof filler) > 0) {
        }
        fcntl(pipe_ends[1], F_SETFL, 0);
        dup2(pipe_ends[1], STDERR_FILENO);
        auto db = catalogue::open_catalogue(temp.path());
        _exit(db ? 0 : 1);
    }
    close(pipe_ends[1]);
    // The child holds the write lock once it waits on the pipe.
    auto probe = catalogue::Database::open(temp.path() / catalogue::CATALOGUE_FILE_NAME);
    ASSERT_TRUE(probe);
    sqlite3_busy_timeout(probe->handle(), 0);
    int busy_polls = 0;
    for (int i = 0; i < 1000 && busy_polls < 20; ++i) {
        if (probe->execute("BEGIN IMMEDIATE")) {
            exec(*probe, "ROLLBACK");
            busy_polls = 0;
        } else {
            ++busy_polls;
        }
        usleep(10000);
    }
    ASSERT_EQ(busy_polls, 20);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(pipe_ends[0]);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(rows(*probe,
                   "SELECT count(*) FROM sqlite_master WHERE name = "
                   "'idx_entries_relative_path'"),
              "1\n");

    auto db = open_db(temp.path());
    EXPECT_EQ(rows(db, "SELECT count(*) FROM entry_search_scans"), "2\n");
    expect_same_answers(temp.path(), {std::nullopt, "old1"}, 6);
}

// Saves and deletes that touch most of the entry rows build the entry indexes afresh; the others
// keep them row by row. Either way the indexes match the table, and the search index stays in
// step without a rebuild on the next open.
TEST(SearchIndex, BulkWritesEitherWayLeaveIndexesAndSearchInStep) {
    TempFolder temp;
    const auto schema_version = [&] {
        auto db = open_db(temp.path());
        return rows(db, "PRAGMA schema_version");
    };
    struct Step {
        const char* what;
        std::function<void()> run;
        bool rebuilds;
    };
    const Step steps[] = {
        {"first save", [&] { save(temp.path(), "big", "/big", random_tree(11, 600)); }, true},
        {"small save beside it", [&] { save(temp.path(), "small", "/small", random_tree(12, 80)); },
         false},
        {"re-save of the big root",
         [&] { save(temp.path(), "big2", "/big", random_tree(13, 600)); }, true},
        {"delete of the small scan",
         [&] { ASSERT_TRUE(catalogue::delete_scan(temp.path(), "small")); }, false},
        {"small save again", [&] { save(temp.path(), "small", "/small", random_tree(12, 80)); },
         false},
        // A scan among others leaves its entry rows to the purge: no index is rebuilt.
        {"delete of the big scan",
         [&] {
             ASSERT_TRUE(catalogue::delete_scan(temp.path(), "big2"));
             ASSERT_TRUE(catalogue::finish_entry_purges(temp.path()));
         },
         false},
        // Replacing or deleting the only scan empties the tables whole.
        {"re-save of the only root",
         [&] { save(temp.path(), "small2", "/small", random_tree(14, 300)); }, true},
        {"delete of the only scan",
         [&] { ASSERT_TRUE(catalogue::delete_scan(temp.path(), "small2")); }, false},
        {"save into the emptied catalogue",
         [&] { save(temp.path(), "big", "/big", random_tree(11, 600)); }, true},
    };
    std::string version = schema_version();
    for (const Step& step : steps) {
        step.run();
        auto db = open_db(temp.path());
        EXPECT_EQ(rows(db, "PRAGMA integrity_check"), "ok\n") << step.what;
        EXPECT_EQ(rows(db,
                       "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                       "'entries' AND sql IS NOT NULL ORDER BY name"),
                  "idx_entries_extension\nidx_entries_parent\n")
            << step.what;
        const std::string now = schema_version();
        EXPECT_EQ(now != version, step.rebuilds) << step.what;
        version = now;
        testing::internal::CaptureStderr();
        open_db(temp.path());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << step.what;
        expect_same_answers(temp.path(), {std::nullopt, "big", "big2", "small"}, 8);
    }
}

// The index a save writes is the one a rebuild makes from the stored rows.
TEST(SearchIndex, SaveWritesWhatARebuildMakes) {
    TempFolder temp;
    save(temp.path(), "s1", "/one", random_tree(5, 20000));
    auto db = open_db(temp.path());
    const std::string saved = rows(db, "SELECT chunk, hex(data) FROM entry_search_chunks");
    EXPECT_EQ(rows(db, "SELECT count(*) > 1 FROM entry_search_chunks"), "1\n");
    exec(db, "DELETE FROM entry_search_scans");
    open_db(temp.path());
    EXPECT_EQ(rows(db, "SELECT chunk, hex(data) FROM entry_search_chunks"), saved);
    // Deleting the scan takes its index with it.
    exec(db, "DELETE FROM scan_sessions");
    EXPECT_EQ(rows(db,
                   "SELECT (SELECT count(*) FROM entry_search_chunks) +"
                   " (SELECT count(*) FROM entry_search_scans)"),
              "0\n");
}

}  // namespace
