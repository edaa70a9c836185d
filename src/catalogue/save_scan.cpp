// Saving a scan. The earlier session's user metadata and still-valid thumbnail rows are read
// before the transaction; then one deferred transaction deletes every session of the same root
// path or scan id (the foreign keys cascade) and writes the new rows. Any failure after BEGIN
// rolls back, so a failed save leaves the earlier session exactly as it was. The folder and
// duplicate maps hold views and indexes into the result's entries, never copies of paths, and
// only files that may have a duplicate get a key text. Entry rows go in in primary-key order and
// the scan's search index is written in the same transaction; the derived tables' maps and the
// search chunks are made on two more threads while this one writes the entry rows. A save that
// replaces and writes more entry rows than the catalogue keeps of other scans builds the secondary
// entry indexes afresh before its commit instead of keeping them up to date row by row, and one
// that replaces every saved scan empties the tables whole instead of deleting the old rows one by
// one.
#include "catalogue/save_scan.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "catalogue/categories.h"
#include "catalogue/connection.h"
#include "catalogue/search_index.h"
#include "catalogue/unicode_text.h"
#include "util/rfc3339.h"

namespace catalogue {

namespace {

constexpr std::size_t MAX_PREVIEW_ENTRIES = 24;

constexpr std::string_view SELECT_EARLIER_METADATA =
    "SELECT nickname, notes, tags_json, color, client_name, work_type, metadata_updated_at "
    "FROM scan_sessions WHERE id = ?1 OR root_path = ?2 "
    "ORDER BY CASE WHEN id = ?1 THEN 0 ELSE 1 END LIMIT 1";

constexpr std::string_view SELECT_REUSABLE_THUMBNAILS =
    "SELECT t.relative_path, t.cache_path, t.content_type, t.size_bytes, t.source_size_bytes, "
    "t.source_modified_at, t.generated_at, t.orientation, e.file_name, e.extension "
    "FROM thumbnails t "
    "JOIN entries e ON e.scan_id = t.scan_id AND e.relative_path = t.relative_path "
    "JOIN scan_sessions s ON s.id = t.scan_id "
    "WHERE (s.root_path = ?1 OR s.id = ?2) AND t.status = 'ready' AND t.cache_path <> '' "
    "AND e.is_directory = 0";

// Entry rows of the sessions the save keeps, and of those it replaces.
constexpr std::string_view SELECT_KEPT_AND_REPLACED_ROWS =
    "SELECT total(CASE WHEN root_path = ?1 OR id = ?2 THEN 0 ELSE entries END), "
    "total(CASE WHEN root_path = ?1 OR id = ?2 THEN entries ELSE 0 END) FROM scan_sessions";

constexpr const char* REPLACED_SESSIONS_FILTER = "root_path = ?1 OR id = ?2";
constexpr std::string_view DELETE_REPLACED_SESSIONS =
    "DELETE FROM scan_sessions WHERE root_path = ?1 OR id = ?2";

// Entry rows a delete left for its purge under the id this save writes.
constexpr const char* DELETE_PURGED_ROWS[] = {
    "DELETE FROM entries WHERE scan_id = ?1"
    " AND EXISTS (SELECT 1 FROM entry_purges WHERE scan_id = ?1)",
    "DELETE FROM entry_purges WHERE scan_id = ?1"};

constexpr std::string_view INSERT_SESSION =
    "INSERT INTO scan_sessions (id, root_path, scanned_at, saved_at, entries, files, folders, "
    "preview_entries_json, skipped_entries, errors, total_bytes, available_bytes, sync_status, "
    "cloud_drive_id, cloud_scan_id, cloud_synced_at, metadata_updated_at, nickname, notes, "
    "tags_json, color, client_name, work_type) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, NULL, NULL, NULL, ?14, ?15, "
    "?16, ?17, ?18, ?19, ?20)";

constexpr std::string_view INSERT_ENTRY =
    "INSERT INTO entries (scan_id, relative_path, parent_path, file_name, extension, size_bytes, "
    "modified_at, is_directory, photo_exif_json, thumbnail_r2_key, thumbnail_content_type, "
    "thumbnail_size) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";

constexpr std::string_view INSERT_THUMBNAIL =
    "INSERT INTO thumbnails (scan_id, relative_path, cache_path, content_type, size_bytes, "
    "source_size_bytes, source_modified_at, status, error_message, generated_at, orientation) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'ready', NULL, ?8, ?9)";

constexpr std::string_view INSERT_FOLDER_STATS =
    "INSERT INTO folder_stats (scan_id, relative_path, child_count, total_size_bytes) "
    "VALUES (?1, ?2, ?3, ?4)";

constexpr std::string_view INSERT_STORAGE_CATEGORY =
    "INSERT INTO storage_categories (scan_id, category_key, label, total_bytes, file_count) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";

constexpr std::string_view INSERT_DUPLICATE_GROUP =
    "INSERT INTO duplicate_groups (scan_id, duplicate_key, name, size_bytes, count, "
    "wasted_bytes, paths_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

constexpr std::string_view INSERT_SCAN_ERROR =
    "INSERT INTO scan_errors (scan_id, position, path, message) VALUES (?1, ?2, ?3, ?4)";

struct UserMetadata {
    std::optional<std::string> nickname;
    std::optional<std::string> notes;
    std::vector<std::string> tags;
    std::optional<std::string> color;
    std::optional<std::string> client_name;
    std::optional<std::string> work_type;
    std::optional<std::string> metadata_updated_at;
};

util::Result<UserMetadata> read_earlier_metadata(Database& db, const std::string& scan_id,
                                                 const std::string& root_path) {
    auto statement = db.prepare(SELECT_EARLIER_METADATA);
    if (!statement) return std::move(statement).take_error();
    if (auto status = statement->query(scan_id, root_path); !status) {
        return std::move(status).take_error();
    }
    auto found = statement->next();
    if (!found) return std::move(found).take_error();
    UserMetadata metadata;
    if (!*found) return metadata;
    Row row(*statement);
    metadata.nickname = row.optional_text(0);
    metadata.notes = row.optional_text(1);
    // An unreadable tag list drops the tags; it never stops the save.
    if (auto tags = row.lenient_text(2)) metadata.tags = text_list_from_json(*tags);
    metadata.color = row.optional_text(3);
    metadata.client_name = row.optional_text(4);
    metadata.work_type = row.optional_text(5);
    metadata.metadata_updated_at = row.optional_text(6);
    if (!row.ok()) return row.error();
    return metadata;
}

bool is_regular_file(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

util::Result<ReusableThumbnails> read_reusable_thumbnails(Database& db, const std::string& scan_id,
                                                          const std::string& root_path) {
    auto statement = db.prepare(SELECT_REUSABLE_THUMBNAILS);
    if (!statement) return std::move(statement).take_error();
    if (auto status = statement->query(root_path, scan_id); !status) {
        return std::move(status).take_error();
    }
    ReusableThumbnails thumbnails;
    for (;;) {
        auto more = statement->next();
        if (!more) return std::move(more).take_error();
        if (!*more) break;
        Row row(*statement);
        std::string relative_path = row.text(0);
        ReusableThumbnailRecord record;
        record.cache_path = row.text(1);
        record.content_type = row.text(2);
        record.size_bytes = row.u64(3);
        record.source_size_bytes = row.u64(4);
        record.source_modified_at = row.optional_text(5);
        record.generated_at = row.text(6);
        if (auto orientation = row.optional_u64(7)) {
            record.orientation = static_cast<std::uint16_t>(*orientation);
        }
        record.file_name = row.text(8);
        record.extension = row.optional_text(9);
        if (!row.ok()) return row.error();
        if (!is_regular_file(record.cache_path)) continue;
        thumbnails.insert_or_assign(std::move(relative_path), std::move(record));
    }
    return thumbnails;
}

// The duplicate map holds only files whose key shares its hash with another file's: a unique
// hash means a unique key, and a file alone under its key makes no group. So the single pass
// keeps a hash and an index per file instead of every file's key text.
class DuplicateCandidates {
  public:
    explicit DuplicateCandidates(std::size_t files) { hashes_.reserve(files); }

    void add(const scanner::ScanEntry& entry, std::size_t index) {
        if (!write_duplicate_key(key_, entry)) return;
        hashes_.push_back({std::hash<std::string>{}(key_), index});
    }

    // The files that may share a key, in the order met.
    DuplicateMap build(const std::vector<scanner::ScanEntry>& entries) {
        std::sort(hashes_.begin(), hashes_.end());
        std::vector<std::size_t> shared;
        for (std::size_t i = 0; i < hashes_.size();) {
            std::size_t end = i + 1;
            while (end < hashes_.size() && hashes_[end].first == hashes_[i].first) ++end;
            if (end - i > 1) {
                for (; i < end; ++i) shared.push_back(hashes_[i].second);
            }
            i = end;
        }
        hashes_ = {};
        std::sort(shared.begin(), shared.end());
        DuplicateMap map;
        for (std::size_t index : shared) add_duplicate_stats(map, entries[index], index);
        return map;
    }

  private:
    std::vector<std::pair<std::size_t, std::size_t>> hashes_;  // key hash, entry index
    std::string key_;
};

// Folder statistics fed in walk order: consecutive items of one folder share a lookup, and the
// sizes of a run of its files climb to "." once (the sums come out the same).
class FolderStatsBuilder {
  public:
    explicit FolderStatsBuilder(FolderStats& stats) : stats_(stats) {}

    void add_entry(std::string_view parent, const scanner::ScanEntry& entry) {
        if (folder_ == nullptr || parent != parent_) {
            flush();
            parent_ = parent;
            folder_ = &stats_[parent];
        }
        folder_->child_count += 1;
        if (!entry.is_directory) {
            run_file_ = entry.relative_path();
            run_bytes_ += entry.size_bytes;
        }
    }

    // Call once after the last entry.
    void flush() {
        if (run_file_) add_file_size_to_folder_stats(stats_, *run_file_, run_bytes_);
        run_file_.reset();
        run_bytes_ = 0;
    }

  private:
    FolderStats& stats_;
    std::string_view parent_;
    FolderStat* folder_ = nullptr;
    std::optional<std::string_view> run_file_;  // a file of the current run, in `parent_`
    std::uint64_t run_bytes_ = 0;
};

// The maps of the derived tables, from one pass over the entries in walk order.
struct DerivedRows {
    FolderStats folder_stats;
    StorageTotals storage_totals;
    DuplicateMap duplicates;
};

DerivedRows derived_rows(const scanner::ScanResult& result, std::size_t files) {
    DerivedRows rows;
    FolderStatsBuilder folders(rows.folder_stats);
    DuplicateCandidates duplicate_candidates(files);
    for (std::size_t index = 0; index < result.entries.size(); ++index) {
        const scanner::ScanEntry& entry = result.entries[index];
        if (entry.relative_path() == ".") continue;
        folders.add_entry(parent_path(entry.relative_path()), entry);
        if (!entry.is_directory) {
            add_storage_stats(rows.storage_totals, entry);
            duplicate_candidates.add(entry, index);
        }
    }
    folders.flush();
    rows.duplicates = duplicate_candidates.build(result.entries);
    return rows;
}

// Indexes of the entries to store ("." is not), in relative path order.
std::vector<std::size_t> key_order(const std::vector<scanner::ScanEntry>& entries) {
    std::vector<std::size_t> order;
    order.reserve(entries.size());
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (entries[index].relative_path() != ".") order.push_back(index);
    }
    std::sort(order.begin(), order.end(), [&entries](std::size_t a, std::size_t b) {
        return entries[a].relative_path() < entries[b].relative_path();
    });
    return order;
}

// Top-level folders, stably sorted by full Unicode lower-cased name in byte order; first 24.
std::vector<std::string> preview_names(const std::vector<scanner::ScanEntry>& entries) {
    std::vector<std::pair<std::string, std::size_t>> folders;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const scanner::ScanEntry& entry = entries[i];
        if (!entry.is_directory || entry.relative_path() == "." ||
            entry.relative_path().find('/') != std::string_view::npos) {
            continue;
        }
        folders.emplace_back(unicode_lower(entry.file_name()), i);
    }
    std::stable_sort(folders.begin(), folders.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (std::size_t i = 0; i < folders.size() && i < MAX_PREVIEW_ENTRIES; ++i) {
        names.emplace_back(entries[folders[i].second].file_name());
    }
    return names;
}

}  // namespace

std::string_view parent_path(std::string_view relative_path) {
    if (relative_path == ".") return ".";
    const std::size_t slash = relative_path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return relative_path.substr(0, slash);
}

void add_file_size_to_folder_stats(FolderStats& stats, std::string_view relative_path,
                                   std::uint64_t size_bytes) {
    std::string_view folder = parent_path(relative_path);
    for (;;) {
        stats[folder].total_size_bytes += size_bytes;
        if (folder == ".") break;
        folder = parent_path(folder);
    }
}

const ReusableThumbnailRecord* reusable_thumbnail_for_entry(const ReusableThumbnails& thumbnails,
                                                            const scanner::ScanEntry& entry) {
    if (entry.is_directory || thumbnails.empty()) return nullptr;
    const auto it = thumbnails.find(entry.relative_path());
    if (it == thumbnails.end()) return nullptr;
    const ReusableThumbnailRecord& record = it->second;
    if (record.source_size_bytes != entry.size_bytes) return nullptr;
    if (record.source_modified_at != entry.modified_at()) return nullptr;
    if (record.extension != entry.extension()) return nullptr;
    if (record.file_name != entry.file_name()) return nullptr;
    return &record;
}

namespace {

// Marks the end of each stage into the caller's SaveStageTimes, when there is one.
class StageClock {
  public:
    explicit StageClock(SaveStageTimes* times)
        : times_(times), last_(std::chrono::steady_clock::now()) {}
    void mark(const char* stage) {
#if TOLVANE_AUTOMATION
        hold_if_asked(stage);
#endif
        if (times_ == nullptr) return;
        const auto now = std::chrono::steady_clock::now();
        times_->stages.emplace_back(stage, std::chrono::duration<double>(now - last_).count());
        last_ = now;
    }

  private:
    SaveStageTimes* times_;
    std::chrono::steady_clock::time_point last_;
};

// Read before the transaction, like the reads above: it only chooses how the indexes are kept.
util::Result<bool> rebuild_pays(Database& db, const std::string& scan_id,
                                const scanner::ScanResult& result) {
    auto counts = db.prepare(SELECT_KEPT_AND_REPLACED_ROWS);
    if (!counts) return std::move(counts).take_error();
    if (auto status = counts->query(result.root_path, scan_id); !status) {
        return std::move(status).take_error();
    }
    auto more = counts->next();
    if (!more) return std::move(more).take_error();
    const double kept = sqlite3_column_double(counts->handle(), 0);
    const double replaced = sqlite3_column_double(counts->handle(), 1);
    return entry_index_rebuild_pays(kept, replaced + static_cast<double>(result.entries.size()));
}

}  // namespace

util::Result<CatalogueScanSession> persist_scan_result_with_connection(
    Database& db, const std::string& scan_id, const scanner::ScanResult& result,
    const std::string& sync_status, SaveStageTimes* stages) {
    StageClock clock(stages);
    auto metadata = read_earlier_metadata(db, scan_id, result.root_path);
    if (!metadata) return std::move(metadata).take_error();
    auto reusable = read_reusable_thumbnails(db, scan_id, result.root_path);
    if (!reusable) return std::move(reusable).take_error();

    auto rebuild = rebuild_pays(db, scan_id, result);
    if (!rebuild) return std::move(rebuild).take_error();
    const bool rebuild_indexes = *rebuild;
    // Replacing every saved scan: the tables they reach are emptied whole.
    auto emptying = EmptyingRemoval::begin(db, REPLACED_SESSIONS_FILTER, result.root_path, scan_id);
    if (!emptying) return std::move(emptying).take_error();
    std::optional<Transaction> transaction;
    if (!*emptying) {
        auto begun = rebuild_indexes ? Transaction::begin_immediate(db) : Transaction::begin(db);
        if (!begun) return std::move(begun).take_error();
        transaction.emplace(std::move(*begun));
    }
    clock.mark("reads before the transaction, begin");

    CatalogueScanSession session;
    session.id = scan_id;
    session.root_path = result.root_path;
    session.scanned_at = result.scanned_at;
    session.saved_at = util::rfc3339_now();
    session.entries = result.entries.size();
    session.folders = static_cast<std::uint64_t>(
        std::count_if(result.entries.begin(), result.entries.end(),
                      [](const scanner::ScanEntry& entry) { return entry.is_directory; }));
    session.files = session.entries - session.folders;
    session.preview_entries = preview_names(result.entries);
    session.skipped_entries = result.skipped_entries;
    session.errors = result.errors.size();
    session.total_bytes = result.root_total_bytes;
    session.available_bytes = result.root_available_bytes;
    session.sync_status = sync_status;
    session.metadata_updated_at = std::move(metadata->metadata_updated_at);
    session.nickname = std::move(metadata->nickname);
    session.notes = std::move(metadata->notes);
    session.tags = std::move(metadata->tags);
    session.color = std::move(metadata->color);
    session.client_name = std::move(metadata->client_name);
    session.work_type = std::move(metadata->work_type);

    auto preview_json = text_list_to_json(session.preview_entries);
    if (!preview_json) return std::move(preview_json).take_error();
    auto tags_json = text_list_to_json(session.tags);
    if (!tags_json) return std::move(tags_json).take_error();

    clock.mark("session values, preview names");
    bool search_schema_in_step = false;
    if (rebuild_indexes) {
        auto in_step = drop_entry_indexes(db);
        if (!in_step) return std::move(in_step).take_error();
        search_schema_in_step = *in_step;
    }
    if (*emptying) {
        if (auto status = (*emptying)->empty_tables(); !status) {
            return std::move(status).take_error();
        }
    }
    clock.mark("drop entry indexes, empty tables");
    {
        auto remove = db.prepare(DELETE_REPLACED_SESSIONS);
        if (!remove) return std::move(remove).take_error();
        if (auto status = remove->run(result.root_path, scan_id); !status) {
            return std::move(status).take_error();
        }
    }
    for (const char* sql : DELETE_PURGED_ROWS) {
        auto remove = db.prepare(sql);
        if (!remove) return std::move(remove).take_error();
        if (auto status = remove->run(scan_id); !status) return std::move(status).take_error();
    }
    {
        auto insert = db.prepare(INSERT_SESSION);
        if (!insert) return std::move(insert).take_error();
        if (auto status =
                insert->run(session.id, session.root_path, session.scanned_at, session.saved_at,
                            session.entries, session.files, session.folders, *preview_json,
                            session.skipped_entries, session.errors, session.total_bytes,
                            session.available_bytes, session.sync_status,
                            session.metadata_updated_at, session.nickname, session.notes,
                            *tags_json, session.color, session.client_name, session.work_type);
            !status) {
            return std::move(status).take_error();
        }
    }

    clock.mark("delete replaced sessions, insert session");
    auto insert_entry = db.prepare(INSERT_ENTRY);
    if (!insert_entry) return std::move(insert_entry).take_error();
    auto insert_thumbnail = db.prepare(INSERT_THUMBNAIL);
    if (!insert_thumbnail) return std::move(insert_thumbnail).take_error();

    // The derived tables' maps on a thread of their own while this one sorts and writes.
    std::future<DerivedRows> derived = std::async(std::launch::async, [&result, &session] {
        return derived_rows(result, static_cast<std::size_t>(session.files));
    });

    // Rows go in in key order: the table and its primary-key index then only ever append.
    std::vector<std::size_t> order = key_order(result.entries);
    clock.mark("sort by relative path");
    // Rows get consecutive rowids in that order, counted from the first one's: the search
    // records are made and encoded on another thread meanwhile, from 0, and moved on write.
    std::future<SearchIndexBuilder> search = std::async(std::launch::async, [&result, &order] {
        SearchIndexBuilder builder;
        builder.reserve(order.size());
        std::int64_t rowid = 0;
        for (const std::size_t index : order) {
            const scanner::ScanEntry& entry = result.entries[index];
            builder.add({rowid++, entry.is_directory ? 1 : 0, entry.relative_path(),
                         entry.file_name(), entry.extension()});
        }
        builder.encode();
        return builder;
    });
    std::int64_t first_rowid = 0;
    std::string exif_json;
    for (const std::size_t index : order) {
        const scanner::ScanEntry& entry = result.entries[index];
        const std::string_view parent = parent_path(entry.relative_path());
        std::optional<std::string_view> exif;
        if (entry.photo_exif) {
            exif_json.clear();
            scanner::write_json(exif_json, *entry.photo_exif);
            exif = exif_json;
        }
        if (auto status = insert_entry->run(
                scan_id, entry.relative_path(), parent, entry.file_name(), entry.extension(),
                entry.size_bytes, entry.modified_at(), entry.is_directory, exif,
                entry.thumbnail_r2_key(), entry.thumbnail_content_type(), entry.thumbnail_size);
            !status) {
            return std::move(status).take_error();
        }
        if (index == order.front()) first_rowid = sqlite3_last_insert_rowid(db.handle());
        if (const ReusableThumbnailRecord* thumbnail =
                reusable_thumbnail_for_entry(*reusable, entry)) {
            if (auto status = insert_thumbnail->run(
                    scan_id, entry.relative_path(), thumbnail->cache_path, thumbnail->content_type,
                    thumbnail->size_bytes, thumbnail->source_size_bytes,
                    thumbnail->source_modified_at, thumbnail->generated_at, thumbnail->orientation);
                !status) {
                return std::move(status).take_error();
            }
        }
    }
    const bool consecutive_rowids =
        order.empty() || sqlite3_last_insert_rowid(db.handle()) ==
                             first_rowid + static_cast<std::int64_t>(order.size()) - 1;
    clock.mark("entry rows");
    const DerivedRows rows = derived.get();
    clock.mark("wait for folder, storage and duplicate maps");

    {
        auto insert = db.prepare(INSERT_FOLDER_STATS);
        if (!insert) return std::move(insert).take_error();
        for (const auto& [folder, stat] : rows.folder_stats) {
            if (auto status = insert->run(scan_id, folder, stat.child_count, stat.total_size_bytes);
                !status) {
                return std::move(status).take_error();
            }
        }
    }
    {
        auto insert = db.prepare(INSERT_STORAGE_CATEGORY);
        if (!insert) return std::move(insert).take_error();
        for (const auto& [key, total] : rows.storage_totals) {
            if (auto status =
                    insert->run(scan_id, key, total.label, total.total_bytes, total.file_count);
                !status) {
                return std::move(status).take_error();
            }
        }
    }
    {
        auto insert = db.prepare(INSERT_DUPLICATE_GROUP);
        if (!insert) return std::move(insert).take_error();
        std::vector<std::string_view> paths;
        for (const auto& [key, group] : rows.duplicates) {
            const std::uint64_t count = group.count();
            if (count < 2) continue;
            paths.clear();
            paths.push_back(result.entries[group.first_entry].relative_path());
            for (std::size_t more : group.more_entries) {
                paths.push_back(result.entries[more].relative_path());
            }
            auto paths_json = text_list_to_json(paths);
            if (!paths_json) return std::move(paths_json).take_error();
            if (auto status = insert->run(
                    scan_id, key, result.entries[group.first_entry].file_name(), group.size_bytes,
                    count, group.size_bytes * (count - 1), *paths_json);
                !status) {
                return std::move(status).take_error();
            }
        }
    }
    {
        auto insert = db.prepare(INSERT_SCAN_ERROR);
        if (!insert) return std::move(insert).take_error();
        std::uint64_t position = 0;
        for (const scanner::ScanError& error : result.errors) {
            if (auto status = insert->run(scan_id, position, error.path, error.message); !status) {
                return std::move(status).take_error();
            }
            ++position;
        }
    }
    clock.mark("folder stats, categories, groups, errors rows");

    {
        SearchIndexBuilder search_index = search.get();
        clock.mark("wait for search records");
        // SQLite numbers new rows on from the largest rowid unless that is at its limit; the
        // index must name the rows as stored either way.
        util::Status status = consecutive_rowids
                                  ? search_index.write(db, scan_id, session.saved_at, first_rowid)
                                  : build_search_index_from_entries(db, scan_id, session.saved_at);
        if (!status) return std::move(status).take_error();
    }
    // Gone before the index sorts below take their memory.
    order = std::vector<std::size_t>();
    clock.mark("search index");
    if (rebuild_indexes) {
        if (auto status = create_entry_indexes(db, search_schema_in_step); !status) {
            return std::move(status).take_error();
        }
    }
    clock.mark("secondary entry indexes");
    if (auto status = *emptying ? (*emptying)->commit() : transaction->commit(); !status) {
        return std::move(status).take_error();
    }
    clock.mark("commit");
    return session;
}

util::Result<CatalogueScanSession> persist_scan_result(const std::filesystem::path& app_data_dir,
                                                       const std::string& scan_id,
                                                       const scanner::ScanResult& result,
                                                       const std::string& sync_status,
                                                       SaveStageTimes* stages) {
    StageClock clock(stages);
    auto db = open_catalogue(app_data_dir);
    if (!db) return std::move(db).take_error();
    if (auto status = db->execute(SAVE_PRAGMAS); !status) return std::move(status).take_error();
    clock.mark("open, schema step");
    auto session = persist_scan_result_with_connection(*db, scan_id, result, sync_status, stages);
    if (session) checkpoint_in_background(app_data_dir);
    return session;
}

util::Result<CatalogueScanSession> import_catalogue_scan(const std::filesystem::path& app_data_dir,
                                                         const std::string& scan_id,
                                                         const scanner::ScanResult& result,
                                                         const std::string& sync_status,
                                                         SaveStageTimes* stages) {
    return persist_scan_result(app_data_dir, scan_id, result, sync_status, stages);
}

}  // namespace catalogue
