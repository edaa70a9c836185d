// Removing saved scans from the catalogue. The thumbnail cache files of a removed scan are the
// caller's to clean up: the catalogue never touches the cache folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "catalogue/sqlite.h"
#include "util/result.h"

namespace catalogue {

inline constexpr const char* DELETE_SCAN_SQL = "DELETE FROM scan_sessions WHERE id = ?1";

// The session and its rows in every other table, in one transaction (the only scan empties
// those tables whole), except the entry rows of a scan among others: those stay, named in
// entry_purges, for finish_entry_purges, and no reader returns them meanwhile. An unknown id
// deletes nothing and succeeds.
util::Status delete_scan(const std::filesystem::path& app_data_dir, const std::string& scan_id);

// Deletes the entry rows of the scans named in entry_purges, a chunk per transaction, and the
// names once their rows are gone; a kill loses at most the chunk under way.
util::Status finish_entry_purges(const std::filesystem::path& app_data_dir);
// The same on a thread of its own, after a delete and at start, followed by a checkpoint;
// a busy catalogue is tried again for a while, a failure left for the next start.
void finish_entry_purges_in_background(const std::filesystem::path& app_data_dir);

// Empties all nine tables, each statement committing on its own; stops at the first failure.
// Then compacts the catalogue, or leaves that to compact_catalogue_in_background when it cannot
// be done at once; the tables are empty either way.
util::Status clear_scans(const std::filesystem::path& app_data_dir);

// The longest a rewrite of the file may hold the write lock: well inside the time every other
// writer waits for it (the connections' busy timeout, 5 s).
inline constexpr std::chrono::milliseconds COMPACT_BUDGET{1000};

// Rewrites the file without its free pages (VACUUM) and empties the write-ahead log, so that
// neither file keeps anything of deleted rows. Gives up after `budget`, leaving the file as it
// was; false when it did not finish.
bool compact_catalogue(Database& db, std::chrono::milliseconds budget = COMPACT_BUDGET);
// The same, tried again a few times on a thread of its own after a pause each.
void compact_catalogue_in_background(const std::filesystem::path& app_data_dir);

}  // namespace catalogue
