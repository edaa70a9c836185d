// The catalogue file, its connection settings and its schema. Every catalogue operation opens
// its own connection with `open_catalogue` (open, then the schema step) and closes it on return.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/sqlite.h"
#include "util/result.h"

namespace catalogue {

inline constexpr std::string_view CATALOGUE_FILE_NAME = "tolvane-catalogue.sqlite3";
// Host parameters one statement may hold, on every SQLite build.
inline constexpr int MAX_STATEMENT_PARAMETERS = 32766;

// For the connections that write or delete a whole scan: a 256 MiB page cache, which holds the
// scan's share of the indexes (SQLite's 2 MiB default spills and rereads most pages through the
// WAL) and is also the sorter's memory, so an index built after a million rows sorts in memory
// instead of through temporary files (about half the build's time); freed pages left as they
// are instead of zeroed (Debian's build zeroes them, writing the whole deleted scan once more);
// deleted cells on pages that stay are still cleared. Index builds sort on helper threads
// (SQLite's sorter uses none unless asked). Their commit leaves the log's pages for
// `checkpoint_in_background`: copying a whole scan back into the file would otherwise hold the
// command that much longer.
inline constexpr const char* SAVE_PRAGMAS =
    "PRAGMA cache_size = -262144; PRAGMA secure_delete = FAST; PRAGMA threads = 4;"
    " PRAGMA wal_autocheckpoint = 0";
inline constexpr const char* DELETE_PRAGMAS = SAVE_PRAGMAS;

#if TOLVANE_AUTOMATION
// The end-to-end kill tests stop a save or a purge after the stage named in
// TOLVANE_E2E_HOLD_SAVE_AFTER (the thread waits for ever) and kill the process there.
void hold_if_asked(const char* stage);
#endif

// Copies the write-ahead log back into the catalogue file on a thread of its own connection,
// without blocking readers or writers; a failure is left for the next checkpoint.
void checkpoint_in_background(const std::filesystem::path& app_data_dir);

// The secondary indexes of `entries` (the primary key's aside). A write that deletes or adds
// more rows than the table keeps of other scans drops them first and builds them again before it
// commits, in one immediate transaction: one sort per index instead of a seek per row and index.
bool entry_index_rebuild_pays(double kept_rows, double written_rows);
// Drops them; answers whether the search index was in step with the schema before.
util::Result<bool> drop_entry_indexes(Database& db);
util::Status create_entry_indexes(Database& db, bool search_schema_in_step);

// A table or column name as an SQL identifier, in double quotes.
std::string quoted_identifier(std::string_view name);

// The tables whose rows refer to a session by a cascading scan_id, read from the file; nothing
// when any refers otherwise or is itself referred to, so that only the cascade is safe.
util::Result<std::optional<std::vector<std::string>>> session_referring_tables(Database& db);

// A write that removes the sessions `filter` selects (a fixed condition over ?1 and ?2) when
// they hold every row of every table that refers to the sessions: those tables are then emptied
// whole, which frees their pages at once where the cascade deletes and rebalances row by row in
// every index. Foreign keys are off on the connection while it lasts, as emptying the tables
// is all the cascade would do; they are on again after, committed or not.
class EmptyingRemoval {
  public:
    // Nothing when the removal would keep any row; otherwise the write's immediate transaction
    // has begun, and the rows were checked inside it.
    static util::Result<std::optional<EmptyingRemoval>> begin(Database& db, const char* filter,
                                                              const std::string& first,
                                                              const std::string& second);
    EmptyingRemoval(EmptyingRemoval&& other) noexcept;
    EmptyingRemoval(const EmptyingRemoval&) = delete;
    EmptyingRemoval& operator=(const EmptyingRemoval&) = delete;
    EmptyingRemoval& operator=(EmptyingRemoval&&) = delete;
    ~EmptyingRemoval();

    // Deletes every row of the referring tables; the caller deletes the sessions.
    util::Status empty_tables();
    util::Status commit();

  private:
    EmptyingRemoval(Database& db, Transaction transaction, std::vector<std::string> tables)
        : db_(&db), transaction_(std::move(transaction)), tables_(std::move(tables)) {}
    Database* db_;
    std::optional<Transaction> transaction_;
    std::vector<std::string> tables_;
};

// Words the framework's failure to name the app data folder; a resolved path passes unchanged.
util::Result<std::filesystem::path> resolve_app_data_dir(
    util::Result<std::filesystem::path> from_framework);

// Creates the folder (with parents), opens the file, sets journal_mode WAL and foreign_keys ON.
util::Result<Database> open_connection(const std::filesystem::path& app_data_dir);

// Creates whatever of the schema is missing, then adds the migrated columns that are missing.
util::Status initialize_schema(Database& db);

// Adds `column` with `definition` unless `table` already has a column of exactly that name.
util::Status ensure_column(Database& db, std::string_view table, std::string_view column,
                           std::string_view definition);

// open_connection followed by initialize_schema: the first step of every catalogue operation.
util::Result<Database> open_catalogue(const std::filesystem::path& app_data_dir);

}  // namespace catalogue
